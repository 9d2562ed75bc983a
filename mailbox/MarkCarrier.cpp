#include "mailbox/MarkCarrier.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

// A key that every two records IsSameMessage agrees on share (Message-ID
// and Date are among the fields compared), so that only records with the
// same key need comparing.
std::string BucketKey(const CMailHeader& record) {
    return record.m_strMessageId + '\n' + record.m_strDate;
}

using Buckets = std::unordered_map<std::string, std::vector<int>>;

Buckets BucketsOf(const CMailTable& table) {
    Buckets buckets;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        if (const CMailHeader* record = table.GetAt(i)) buckets[BucketKey(*record)].push_back(i);
    }
    return buckets;
}

// The entries of table (from bucket) that hold the same message as record;
// stops counting after two.
std::vector<int> SameAs(const CMailHeader& record, const CMailTable& table,
                        const Buckets& buckets) {
    std::vector<int> found;
    const auto bucket = buckets.find(BucketKey(record));
    if (bucket == buckets.end()) return found;
    for (int index : bucket->second) {
        if (IsSameMessage(record, *table.GetAt(index))) found.push_back(index);
        if (found.size() > 1) break;
    }
    return found;
}

}  // namespace

bool IsSameMessage(const CMailHeader& a, const CMailHeader& b) {
    // Where both listings had ids, the server's id tells messages with the
    // same header apart; the header must agree as well, as for a deletion.
    if (!a.m_strUniqueId.empty() && !b.m_strUniqueId.empty() &&
        a.m_strUniqueId != b.m_strUniqueId) {
        return false;
    }
    return a.IsSameMail(&b);
}

std::vector<int> MatchMessages(const CMailTable& before, const CMailTable& after) {
    std::vector<int> newIndexOf(std::max(0, before.GetRecordCount()), -1);
    const Buckets beforeBuckets = BucketsOf(before);
    const Buckets afterBuckets = BucketsOf(after);
    for (int i = 0; i < before.GetRecordCount(); ++i) {
        const CMailHeader* record = before.GetAt(i);
        if (!record) continue;
        if (SameAs(*record, before, beforeBuckets).size() != 1) continue;  // a twin
        const std::vector<int> found = SameAs(*record, after, afterBuckets);
        if (found.size() != 1) continue;
        // The message found must be taken for this record alone (ids on
        // one side only can make two records match one message).
        if (SameAs(*after.GetAt(found.front()), before, beforeBuckets).size() != 1) continue;
        newIndexOf[i] = found.front();
    }
    return newIndexOf;
}

std::vector<int> IndexesAfterRemoval(int size, const std::vector<int>& removed) {
    std::vector<int> newIndexOf(std::max(0, size), 0);
    for (int index : removed) {
        if (index >= 0 && index < size) newIndexOf[index] = -1;
    }
    int next = 0;
    for (int& index : newIndexOf) index = index == -1 ? -1 : next++;
    return newIndexOf;
}

CCarryOver UnchangedTable(int size) {
    return CCarryOver{IndexesAfterRemoval(size, {}), false, false};
}
