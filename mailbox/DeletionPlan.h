// The first step of the deletion: for each marked record, from the last
// table entry to the first, the message number at which to check it in
// this conversation, or why it is not looked at.
//
// A record with a usable unique-id is looked up by id in the conversation's
// UIDL answer: its message may have any number now. A record without one is
// checked at its listed number (table index + 1), which holds only while
// nobody has deleted a message before it, and so only while the mailbox is
// not smaller than the table.
#pragma once

#include <vector>

#include "mailbox/MailTable.h"
#include "mailbox/UniqueIds.h"

struct CPlannedRecord {
    enum class Skip {
        None,              // checked at number
        DeletedElsewhere,  // its id is no longer on the server
        Ambiguous,         // its id names several messages
        SpoolSmaller,      // without id, and the mailbox is smaller than the table
        NotIdentifiable,   // without id, and its number now holds a message with another id
    };
    int index;   // table index
    int number;  // the message number to check; 0 when skipped
    bool byId;   // found by its unique-id
    Skip skip;
};

struct CDeletionPlan {
    std::vector<CPlannedRecord> records;  // marked records, highest index first
    // The mailbox is smaller than the table (or empty) and that matters:
    // some marked record has no id, or the conversation has no ids at all.
    bool spoolSmaller = false;
    std::vector<int> Numbers() const;  // the numbers to check, in plan order
};

// ids: this conversation's UIDL answer, or null when the server gave none.
// serverCount: STAT's message count.
CDeletionPlan PlanDeletion(const CMailTable& table, const CUniqueIds* ids, int serverCount);

// The number of records in table that carry a delete mark.
int CountMarked(const CMailTable& table);
