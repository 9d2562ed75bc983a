#include "mailbox/DeletionPlan.h"

#include <set>
#include <string>

using Skip = CPlannedRecord::Skip;

std::vector<int> CDeletionPlan::Numbers() const {
    std::vector<int> numbers;
    for (const CPlannedRecord& record : records) {
        if (record.skip == Skip::None) numbers.push_back(record.number);
    }
    return numbers;
}

int CountMarked(const CMailTable& table) {
    int marked = 0;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        if (const CMailHeader* record = table.GetAt(i); record && record->m_bDelete) ++marked;
    }
    return marked;
}

namespace {

CPlannedRecord ById(int index, const CMailHeader& record, const CUniqueIds& ids) {
    const CUniqueIds::Lookup lookup = ids.Find(record.m_strUniqueId);
    switch (lookup.found) {
        case CUniqueIds::Found::Absent:
            return {index, 0, true, Skip::DeletedElsewhere};
        case CUniqueIds::Found::Ambiguous:
            return {index, 0, true, Skip::Ambiguous};
        case CUniqueIds::Found::Once:
            break;
    }
    return {index, lookup.number, true, Skip::None};
}

}  // namespace

CDeletionPlan PlanDeletion(const CMailTable& table, const CUniqueIds* ids, int serverCount) {
    CDeletionPlan plan;
    const bool smaller = serverCount < table.GetSize() || serverCount < 1;
    std::set<int> claimedById;
    std::set<std::string> tableIds;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        if (const CMailHeader* record = table.GetAt(i); record && !record->m_strUniqueId.empty()) {
            tableIds.insert(record->m_strUniqueId);
        }
    }
    for (int i = table.GetRecordCount() - 1; i >= 0; --i) {
        const CMailHeader* record = table.GetAt(i);
        if (!record || !record->m_bDelete) continue;
        if (ids && !record->m_strUniqueId.empty()) {
            plan.records.push_back(ById(i, *record, *ids));
            if (plan.records.back().skip == Skip::None)
                claimedById.insert(plan.records.back().number);
        } else if (smaller) {
            plan.records.push_back({i, 0, false, Skip::SpoolSmaller});
            plan.spoolSmaller = true;
        } else {
            plan.records.push_back({i, i + 1, false, Skip::None});
        }
    }
    // Without ids at all, a smaller mailbox is reported even with nothing
    // marked: the table no longer follows the server's numbering.
    if (smaller && !ids) plan.spoolSmaller = true;
    // A number that a record found by id holds is that record's message; a
    // record without id that was to be checked there cannot be told from it.
    // Likewise a number whose message now has an id that another record of
    // the table carries.
    for (CPlannedRecord& planned : plan.records) {
        if (planned.byId || planned.skip != Skip::None) continue;
        const bool otherId = ids && tableIds.count(ids->IdOf(planned.number));
        if (claimedById.count(planned.number) || otherId) {
            planned.number = 0;
            planned.skip = Skip::NotIdentifiable;
        }
    }
    return plan;
}
