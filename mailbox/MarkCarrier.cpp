#include "mailbox/MarkCarrier.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "mailbox/IdTrust.h"
#include "mailbox/MessageComparison.h"

namespace {

// A key that every two records of the same message share (Message-ID and
// Date are among the fields compared), so that only records with the same
// key need comparing.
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

std::vector<std::string> IdsOf(const CMailTable& table) {
    std::vector<std::string> ids;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        const CMailHeader* record = table.GetAt(i);
        ids.push_back(record ? record->m_strUniqueId : std::string());
    }
    return ids;
}

// The ids of a listing, as its conversation's answer to UIDL was.
CUniqueIds AnswerOf(const CMailTable& table) {
    std::vector<CPop3::UidlEntry> entries;
    const std::vector<std::string> ids = IdsOf(table);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i].empty()) entries.push_back({static_cast<int>(i) + 1, ids[i]});
    }
    return CUniqueIds(entries);
}

class Matcher {
public:
    Matcher(const CMailTable& before, const CMailTable& after)
        : m_before(before), m_after(after), m_beforeBuckets(BucketsOf(before)),
          m_afterBuckets(BucketsOf(after)) {
        const CUniqueIds answer = AnswerOf(after);
        switch (AssessIds(IdsOf(before), &answer)) {
            case CIdTrust::Unused:
                m_bUseIds = false;
                break;
            case CIdTrust::Renewed:
                // Every id is new. Set aside only when the listing is
                // otherwise the same, message for message (the server
                // renewed its ids); else a new id is another message.
                m_bUseIds = !SameAtTheirPlaces(before, [&after](int number) {
                    return static_cast<const CMailHeader*>(after.GetAt(number - 1));
                });
                break;
            default:
                m_bUseIds = true;
                break;
        }
    }

    // The entries of table (from buckets) that hold the same message as
    // record; stops counting after two.
    std::vector<int> SameAs(const CMailHeader& record, const CMailTable& table,
                            const Buckets& buckets) const {
        std::vector<int> found;
        const auto bucket = buckets.find(BucketKey(record));
        if (bucket == buckets.end()) return found;
        for (int index : bucket->second) {
            if (Same(record, *table.GetAt(index))) found.push_back(index);
            if (found.size() > 1) break;
        }
        return found;
    }

    int Find(int index) const {
        const CMailHeader* record = m_before.GetAt(index);
        if (!record) return -1;
        if (SameAs(*record, m_before, m_beforeBuckets).size() != 1) return -1;  // a twin
        const std::vector<int> found = SameAs(*record, m_after, m_afterBuckets);
        if (found.size() != 1) return -1;
        // The message found must be taken for this record alone (ids on
        // one side only can make two records match one message).
        const CMailHeader& now = *m_after.GetAt(found.front());
        if (SameAs(now, m_before, m_beforeBuckets).size() != 1) return -1;
        return found.front();
    }

private:
    bool Same(const CMailHeader& a, const CMailHeader& b) const {
        // Where ids are in use, the server's id tells messages with the
        // same header apart; the content must agree as well.
        if (m_bUseIds && !a.m_strUniqueId.empty() && !b.m_strUniqueId.empty() &&
            a.m_strUniqueId != b.m_strUniqueId) {
            return false;
        }
        return IsSameListedMessage(a, b);
    }

    const CMailTable& m_before;
    const CMailTable& m_after;
    const Buckets m_beforeBuckets;
    const Buckets m_afterBuckets;
    bool m_bUseIds = false;
};

}  // namespace

std::vector<int> MatchMessages(const CMailTable& before, const CMailTable& after) {
    std::vector<int> newIndexOf(std::max(0, before.GetRecordCount()), -1);
    const Matcher matcher(before, after);
    for (int i = 0; i < before.GetRecordCount(); ++i) newIndexOf[i] = matcher.Find(i);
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

CCarryOver UnchangedTable(int size) { return CCarryOver{IndexesAfterRemoval(size, {}), false}; }
