/*
 * Judges a server's unique-ids by how many listed ids its new answer lacks. AssessIds and
 * MostlyAbsent share that count, while SameAtTheirPlaces compares the messages themselves, number
 * by number.
 */
#include "mailbox/IdTrust.h"

#include "mailbox/MessageComparison.h"

namespace {

struct Counts {
    int withId = 0;
    int absent = 0;
};

Counts CountAbsent(const std::vector<std::string>& ids, const CUniqueIds& now) {
    Counts counts;
    for (const std::string& id : ids) {
        if (id.empty()) continue;
        ++counts.withId;
        // Every other result of Find counts as still there.
        if (now.Find(id).found == CUniqueIds::Found::Absent) ++counts.absent;
    }
    return counts;
}

}  // namespace

CIdTrust AssessIds(const std::vector<std::string>& listedIds, const CUniqueIds* now) {
    if (!now) return CIdTrust::Unused;
    const Counts counts = CountAbsent(listedIds, *now);
    if (counts.withId == 0) return CIdTrust::Unused;
    if (counts.absent == counts.withId) return CIdTrust::Renewed;
    // Exactly half is still believed: of 4 ids, 2 absent give 4 > 4, false; 3 absent give 6 > 4,
    // Doubtful.
    return counts.absent * 2 > counts.withId ? CIdTrust::Doubtful : CIdTrust::Believed;
}

bool MostlyAbsent(const std::vector<std::string>& ids, const CUniqueIds& now) {
    const Counts counts = CountAbsent(ids, now);
    return counts.absent * 2 > counts.withId;
}

bool SameAtTheirPlaces(const CMailTable& table,
                       const std::function<const CMailHeader*(int number)>& now) {
    int withId = 0;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        const CMailHeader& listed = *table.GetAt(i);
        if (listed.m_strUniqueId.empty()) continue;
        ++withId;
        const CMailHeader* there = now(i + 1);
        if (!there ||
            CompareWithListed(listed, *there) != CComparison::Same) {
            return false;
        }
    }
    // Records without an id were skipped unchecked, so they do not count towards the two.
    return withId >= 2;
}
