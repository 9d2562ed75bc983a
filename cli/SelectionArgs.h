// The values of the selection options as a user writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "mailbox/MessageSelection.h"

// "3,5-9": numbers and ranges from 1, separated by commas; nothing when the
// text is not such a list (a range backwards, a 0, a number past INT_MAX).
std::optional<std::vector<CNumberRange>> ParseNumberList(std::string_view text);
// "20M": octets, with K, M or G (units of 1,024, either case; "KB", "MiB"
// too); a decimal point is allowed before a unit ("1.5M").
std::optional<int64_t> ParseSize(std::string_view text);
// "30d", "12h": seconds; a unit is required (d days, h hours, either case).
std::optional<int64_t> ParseAge(std::string_view text);
// A message number from 1.
std::optional<int> ParseMessageNumber(std::string_view text);
