// The date of a Date: header (RFC 5322, with the obsolete forms of RFC 822
// and the forms old mailers still write), as a point in time for sorting and
// as the sender's own clock for reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A date-time as the header wrote it: the sender's calendar day and clock,
// the sender's offset from UTC, and the point in time they name.
struct CMailDate {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int zoneMinutes = 0;  // east of UTC
    int64_t utc = 0;      // seconds since 1970-01-01 00:00:00 UTC
};

// A date-time such as "Mon, 1 Jan 2024 09:00:00 +0900", read leniently:
// - the day of the week is optional and not checked, with or without its
//   comma or a dot ("Mon.,");
// - the month is its English name or its first three letters, in any case,
//   with or without a dot; "1-Jan-2024" and the order of C's asctime,
//   "Mon Jan  1 09:00:00 2024" (the year after the clock), are read too;
// - two- and three-digit years are read as RFC 5322 says (below 50 in 2000
//   onwards, else 1900 onwards);
// - the clock is hh:mm or hh:mm:ss, with dots instead of colons too, and
//   may end in AM or PM (hours 1 to 12: "10:20:10 PM" is 22:20:10);
// - the zone is a numeric offset (+hhmm, or +hh:mm) below a day, one of UT,
//   UTC, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST, PDT, JST, or another
//   word of up to five letters (military zones and the like, counted as
//   +0000); "GMT+0900" is +0900; no zone is +0000;
// - comments in parentheses and white space (folds too) are skipped, and
//   words after the zone are not read.
// Nothing when the text is not such a date, names a day or a time that does
// not exist, or an offset of a day or more ("-3000").
std::optional<CMailDate> ReadMailDate(std::string_view text);

// Seconds since 1970-01-01 00:00:00 UTC of a date as ReadMailDate reads it.
std::optional<int64_t> ParseMailDate(std::string_view text);

// A date for reading, in UTF-8, on the sender's own clock:
// "2024/01/01 (月) 22:20:10 -0700". The day of the week is the calendar's.
std::string FormatMailDate(const CMailDate& date);
