// The choice of listed messages by criteria: numbers, id, size, age, sender,
// subject, read state. Every criterion given must match; a selection with
// none matches every message. The command line's list and delete choose
// their messages with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mailbox/MailTable.h"

struct CNumberRange {
    int first = 0;
    int last = 0;  // first <= last
};

struct CMessageSelection {
    std::vector<CNumberRange> numbers;  // empty: any number
    std::optional<std::string> uid;     // the server's unique-id, exactly
    std::optional<int64_t> larger;      // size in octets above this
    std::optional<int64_t> smaller;     // size in octets below this
    // Age in seconds by the Date: header against now. A message whose date
    // cannot be read has no age: it is chosen by neither.
    std::optional<int64_t> olderThan;
    std::optional<int64_t> newerThan;
    // Contained in the sender and subject as the list shows them, case and
    // width folded as the list's find field folds them.
    std::optional<std::string> from;
    std::optional<std::string> subject;
    bool read = false;  // only messages the server marked as read
    bool all = false;   // every message, said on purpose

    // True when no criterion was given (all included).
    bool HasCriterion() const;
};

// Whether the record matches every criterion; now is seconds since 1970 UTC.
bool Selects(const CMessageSelection& selection, const CMailHeader& record, int64_t now);

// The table indexes of the records the selection matches, in table order.
std::vector<int> SelectRecords(const CMailTable& table, const CMessageSelection& selection,
                               int64_t now);
