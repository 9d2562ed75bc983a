// The date of a Date: header (RFC 5322, with the obsolete forms of RFC 822
// that servers still deliver), as a point in time for sorting.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Seconds since 1970-01-01 00:00:00 UTC of a date-time such as
// "Mon, 1 Jan 2024 09:00:00 +0900": the day of the week is optional and not
// checked, seconds are optional, two- and three-digit years are read as RFC
// 5322 says (below 50 in 2000 onwards, else 1900 onwards), the zone is a
// numeric offset or one of UT, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST,
// PDT (other letters count as +0000), and comments in parentheses and
// white space are skipped. Nothing when the text is not such a date or
// names a day that does not exist.
std::optional<int64_t> ParseMailDate(std::string_view text);
