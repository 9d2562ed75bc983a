// Bringing the table in line with the server after a deletion: from the
// unique-ids of the records and a UIDL answer taken after QUIT, which
// records are gone, which number each survivor has now, and how many
// messages the server holds beyond them (new arrivals, not listed).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mailbox/UniqueIds.h"

struct CTableAlignment {
    std::vector<int> numbers;  // per record: its number now, 0 when it is gone
    int arrivals = 0;          // messages on the server that no record describes
};

// Only possible when every record has a usable id and none of them is
// ambiguous in the answer; nullopt otherwise (the table then cannot be
// matched to the server without a new listing).
std::optional<CTableAlignment> AlignWithServer(const std::vector<std::string>& recordIds,
                                               const CUniqueIds& server);
