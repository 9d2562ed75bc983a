#include "mailbox/DeletionPlan.h"

#include <algorithm>
#include <functional>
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

std::vector<int> MarkedIndexes(const CMailTable& table) {
    std::vector<int> marked;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        if (const CMailHeader* record = table.GetAt(i); record && record->m_bDelete) {
            marked.push_back(i);
        }
    }
    return marked;
}

namespace {

std::set<std::string> TableIds(const CMailTable& table) {
    std::set<std::string> ids;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        if (const CMailHeader* record = table.GetAt(i); record && !record->m_strUniqueId.empty()) {
            ids.insert(record->m_strUniqueId);
        }
    }
    return ids;
}

CPlannedRecord ById(int index, const CMailHeader& record, const CUniqueIds& ids) {
    const CUniqueIds::Lookup lookup = ids.Find(record.m_strUniqueId);
    switch (lookup.found) {
        case CUniqueIds::Found::Absent:
            return {index, 0, true, Skip::IdGone};
        case CUniqueIds::Found::Ambiguous:
            return {index, 0, true, Skip::Ambiguous};
        case CUniqueIds::Found::Once:
            break;
    }
    return {index, lookup.number, true, Skip::None};
}

}  // namespace

CDeletionPlan PlanDeletion(const CMailTable& table, const std::vector<int>& request,
                           const CUniqueIds* ids, int serverCount) {
    CDeletionPlan plan;
    const bool smaller = serverCount < table.GetSize() || serverCount < 1;
    const std::set<std::string> tableIds = TableIds(table);
    std::vector<int> asked = request;
    std::sort(asked.begin(), asked.end(), std::greater<int>());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    std::set<int> claimedById;
    for (int i : asked) {
        const CMailHeader* record = table.GetAt(i);
        if (!record) continue;
        if (ids && !record->m_strUniqueId.empty()) {
            plan.records.push_back(ById(i, *record, *ids));
            const CPlannedRecord& planned = plan.records.back();
            if (planned.skip == Skip::None) claimedById.insert(planned.number);
        } else if (smaller) {
            plan.records.push_back({i, 0, false, Skip::SpoolSmaller});
            plan.spoolSmaller = true;
        } else {
            plan.records.push_back({i, i + 1, false, Skip::None});
        }
    }
    // Without ids in use, a smaller mailbox is reported even with nothing
    // asked for: the table no longer follows the server's numbering.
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
