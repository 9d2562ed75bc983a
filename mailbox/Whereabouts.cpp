/*
 * Finds the current message number of each table record, first by unique-id and then by content.
 * The constructor settles the ids that occur once and gathers the numbers to be fetched; the
 * fetched messages then go to Compare, which decides the absent records. Both need the same
 * unchanged table, since m_absent holds its indexes.
 */
#include "mailbox/Whereabouts.h"

#include <algorithm>
#include <set>
#include <string>

#include "mailbox/MessageComparison.h"

CWhereabouts::CWhereabouts(const CMailTable& table, const CUniqueIds& ids, size_t bound,
                           const std::vector<int>& skip) {
    const int records = table.GetRecordCount();
    m_numberOf.assign(records, kUnknown);
    m_renamed.assign(records, 0);
    std::set<std::string> tableIds;
    for (int i = 0; i < records; ++i) {
        const std::string& id = table.GetAt(i)->m_strUniqueId;
        if (id.empty()) continue;
        tableIds.insert(id);
        const CUniqueIds::Lookup lookup = ids.Find(id);
        if (lookup.found == CUniqueIds::Found::Once) m_numberOf[i] = lookup.number;
        const bool skipped = std::find(skip.begin(), skip.end(), i) != skip.end();
        // A skipped record whose id is absent stays kUnknown, and nothing is fetched on its
        // account.
        if (lookup.found == CUniqueIds::Found::Absent && !skipped) m_absent.push_back(i);
    }
    if (m_absent.empty()) return;
    std::set<int> unknown;
    for (const auto& [id, numbers] : ids.Numbers()) {
        // Numbers sharing one id are gathered even when a record has that id, because the id
        // cannot tell which message is whose.
        if (numbers.size() == 1 && tableIds.count(id)) continue;
        unknown.insert(numbers.begin(), numbers.end());
    }
    // Over the bound m_numbers stays empty and Compare returns at once, leaving the absent records
    // kUnknown.
    m_bComplete = unknown.size() <= bound;
    if (m_bComplete) m_numbers.assign(unknown.begin(), unknown.end());
    if (m_bComplete && m_numbers.empty()) {
        for (int index : m_absent) m_numberOf[index] = kGone;
    }
}

void CWhereabouts::Compare(const CMailTable& table,
                           const std::vector<std::unique_ptr<CMailHeader>>& fetched) {
    if (!m_bComplete) return;
    // For each absent record, the fetched messages that are it; a message
    // that two records could be tells neither.
    std::vector<std::vector<size_t>> matches(m_absent.size());
    std::vector<int> claims(fetched.size(), 0);
    for (size_t a = 0; a < m_absent.size(); ++a) {
        const CMailHeader& listed = *table.GetAt(m_absent[a]);
        for (size_t k = 0; k < fetched.size() && k < m_numbers.size(); ++k) {
            if (fetched[k] && CompareWithListed(listed, *fetched[k]) ==
                                  CComparison::Same) {
                matches[a].push_back(k);
                ++claims[k];
            }
        }
    }
    // Needs the finished claims: with m_numbers {4, 7}, a record that alone matches only
    // fetched[1] gets number 7; if two records match it, claims[1] is 2 and both stay kUnknown.
    for (size_t a = 0; a < m_absent.size(); ++a) {
        const int index = m_absent[a];
        if (matches[a].empty()) {
            m_numberOf[index] = kGone;
        } else if (matches[a].size() == 1 && claims[matches[a][0]] == 1) {
            m_numberOf[index] = m_numbers[matches[a][0]];
            m_renamed[index] = 1;
        }
    }
}

int CWhereabouts::NumberOf(int index) const {
    return index >= 0 && index < static_cast<int>(m_numberOf.size()) ? m_numberOf[index]
                                                                      : kUnknown;
}

bool CWhereabouts::Renamed(int index) const {
    return index >= 0 && index < static_cast<int>(m_renamed.size()) && m_renamed[index];
}
