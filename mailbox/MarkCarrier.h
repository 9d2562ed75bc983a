// What a list rebuilt after a pass keeps of the list before it: for every
// message of the table before the pass, where it is in the table now, so
// that the current row (and, after a fresh listing, the delete marks) stay
// with their messages.
#pragma once

#include <vector>

#include "mail/MailHeader.h"
#include "mailbox/MailTable.h"

struct CCarryOver {
    // For each entry of the table before the pass, its entry now; -1 when
    // the message is gone or cannot be told apart from another.
    std::vector<int> m_newIndexOf;
    // The list keeps its sort order (otherwise it starts in number order).
    bool m_bKeepOrder = false;
    // The table is the one a listing filled while the views were told of
    // its records as they came, and none of them changed since: the rows
    // made for them stand, and only the rows of records added after the
    // last batch are still to come.
    bool m_bRowsShown = false;

    // The entry now of entry index before, or -1.
    int NewIndexOf(int index) const {
        return index >= 0 && index < static_cast<int>(m_newIndexOf.size()) ? m_newIndexOf[index]
                                                                           : -1;
    }
};

// For each entry of before, the entry of after that holds the same message,
// by the rule of the deletion: its id where both listings have ids that
// can be used (see AssessIds), and always the five fields and the content
// (IsSameListedMessage). A message is found only when it is unique in both
// tables: a record that looks like another one (twins) in either table
// gets -1, so that nothing ever moves to a message that only looks the
// same.
std::vector<int> MatchMessages(const CMailTable& before, const CMailTable& after);

// For a table of size entries from which the entries removed were taken
// out (any order), each old entry's index afterwards (-1 for the removed).
std::vector<int> IndexesAfterRemoval(int size, const std::vector<int>& removed);

// Every entry of a table of size entries at its own index.
CCarryOver UnchangedTable(int size);
