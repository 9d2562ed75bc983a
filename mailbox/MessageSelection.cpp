/*
 * Filters table records by combining all given criteria with a logical and. SelectRecords walks
 * the table and asks Selects about each record, which turns it down at the first criterion that
 * fails. The caller passes in the current time, so one run measures every age against the same
 * moment.
 */
#include "mailbox/MessageSelection.h"

#include "mail/FindFold.h"
#include "mail/MailDate.h"
#include "mailbox/ListedText.h"

// all counts as a criterion here although Selects ignores it, so a caller can tell a deliberate
// "everything" from a forgotten choice.
bool CMessageSelection::HasCriterion() const {
    return !numbers.empty() || uid || larger || smaller || olderThan || newerThan || from ||
           subject || read || all;
}

namespace {

bool NumberMatches(const std::vector<CNumberRange>& ranges, int number) {
    if (ranges.empty()) return true;
    for (const CNumberRange& range : ranges) {
        // Both ends belong to the range: 3 to 5 takes 3, 4 and 5.
        if (number >= range.first && number <= range.last) return true;
    }
    return false;
}

bool AgeMatches(const CMessageSelection& selection, const CMailHeader& record, int64_t now) {
    if (!selection.olderThan && !selection.newerThan) return true;
    const std::optional<int64_t> sent = ParseMailDate(record.m_strDate);
    // Reached only when an age was asked for; otherwise an unreadable date rules nothing out.
    if (!sent) return false;
    const int64_t age = now - *sent;
    // Strict on both sides: at a limit of 3600, an age of exactly 3600 is neither older nor newer.
    // A date in the future gives a negative age.
    if (selection.olderThan && !(age > *selection.olderThan)) return false;
    if (selection.newerThan && !(age < *selection.newerThan)) return false;
    return true;
}

}  // namespace

bool Selects(const CMessageSelection& selection, const CMailHeader& record, int64_t now) {
    if (!NumberMatches(selection.numbers, record.m_nNumber)) return false;
    // A record without an id never matches, even if the id asked for is empty.
    if (selection.uid && (record.m_strUniqueId.empty() || record.m_strUniqueId != *selection.uid)) {
        return false;
    }
    if (selection.larger && !(record.m_nSize > *selection.larger)) return false;
    if (selection.smaller && !(record.m_nSize < *selection.smaller)) return false;
    if (selection.read && !record.m_bRead) return false;
    if (!AgeMatches(selection, record, now)) return false;
    if (selection.from && !FoldedContains(SenderCell(record), *selection.from)) return false;
    if (selection.subject && !FoldedContains(SubjectCell(record), *selection.subject)) return false;
    return true;
}

std::vector<int> SelectRecords(const CMailTable& table, const CMessageSelection& selection,
                               int64_t now) {
    std::vector<int> chosen;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        if (const CMailHeader* record = table.GetAt(i);
            record && Selects(selection, *record, now)) {
            chosen.push_back(i);
        }
    }
    return chosen;
}
