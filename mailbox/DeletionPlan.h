// The first step of the deletion: for each record the user confirmed, from
// the last table entry to the first, the message number at which to check
// it in this conversation, or why it is not looked at.
//
// With ids in use, a record is looked up by its id in the conversation's
// UIDL answer: its message may have any number now. A record whose id is
// gone is not deleted (a message is never deleted under an id that is not
// its own); where it went is for CWhereabouts to tell. A record without an
// id is checked at its listed
// number (table index + 1), which holds only while nobody has deleted a
// message before it, and so only while the mailbox is not smaller than the
// table.
#pragma once

#include <vector>

#include "mailbox/MailTable.h"
#include "mailbox/UniqueIds.h"

struct CPlannedRecord {
    enum class Skip {
        None,              // checked at number
        IdGone,            // its id is no longer on the server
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
    std::vector<CPlannedRecord> records;  // the records asked for, highest index first
    // The mailbox is smaller than the table (or empty) and that matters:
    // some record asked for has no id, or the conversation has no ids in use.
    bool spoolSmaller = false;
    std::vector<int> Numbers() const;  // the numbers to fetch, in plan order
};

// request: the table indexes to delete, as confirmed (any order; indexes
// without a record are passed over). ids: this conversation's UIDL answer,
// or null when no ids are in use. serverCount: STAT's message count.
CDeletionPlan PlanDeletion(const CMailTable& table, const std::vector<int>& request,
                           const CUniqueIds* ids, int serverCount);

// The table indexes of the records that carry a delete mark, in table order.
std::vector<int> MarkedIndexes(const CMailTable& table);
