// Bringing the table in line with the server after a deletion: from where
// each record is now (see CWhereabouts), which records are gone, which
// number each survivor has now, and how many messages the server holds
// beyond them (new arrivals, not listed).
#pragma once

#include <optional>
#include <vector>

struct CTableAlignment {
    std::vector<int> numbers;  // per record: its number now, 0 when it is gone
    int arrivals = 0;          // messages on the server that no record describes
};

// whereNow: per record its number now (1 and up), 0 when it is gone, below
// 0 when that is not known. Only possible when it is known for every
// record; nullopt otherwise (the table then cannot be matched to the server
// without a new listing). serverCount: the messages the server holds.
std::optional<CTableAlignment> AlignWithServer(const std::vector<int>& whereNow, int serverCount);
