/*
 * Checks the reading of Date header values. ParseMailDate turns many written forms into seconds
 * since 1970 in UTC, or nullopt when the text is no valid date, so results from different zones
 * compare directly. ReadMailDate keeps the sender's clock and offset instead, and FormatMailDate
 * writes them out for display.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "mail/MailDate.h"

namespace {

// 2024-01-01 00:00:00 UTC.
constexpr int64_t kNewYear2024 = 1704067200;
constexpr int64_t kHour = 3600;

// nullopt marks text that must be refused. 0 could not serve for that, as it is a valid result:
// midnight UTC on 1 January 1970.
struct DateCase {
    const char* name;
    const char* text;
    std::optional<int64_t> expected;
};

// The written offset is subtracted, so 09:00 +0900 is 00:00 UTC. Without a zone the clock counts
// as UTC. Two-digit years below 50 get 2000 added, other two-digit and three-digit years 1900, so
// 24 and 124 both mean 2024.
TEST(ParseMailDate, ReadsTheFormsServersDeliver) {
    // PM adds 12 hours except at 12, and AM turns 12 into 0. So 10:20:10 PM -0200 is 22:20:10 plus
    // two hours, which is 20 minutes and 10 seconds into the next day. The leap day lies 31 + 28 =
    // 59 days after 1 January. Second 60 runs over into the next minute. Offset -2359 adds 23 * 60
    // + 59 = 1439 minutes.
    const DateCase cases[] = {
        {"RFC 5322 with zone", "Mon, 1 Jan 2024 09:00:00 +0900", kNewYear2024},
        {"west of UTC", "Sun, 31 Dec 2023 19:00:00 -0500", kNewYear2024},
        {"no day of the week", "1 Jan 2024 00:00:00 +0000", kNewYear2024},
        {"no seconds", "Mon, 1 Jan 2024 09:00 +0900", kNewYear2024},
        {"comment after the zone", "Mon, 1 Jan 2024 09:00:00 +0900 (JST)", kNewYear2024},
        {"zone as a bare word after", "Mon, 1 Jan 2024 09:00:00 +0900 JST", kNewYear2024},
        {"named zone GMT", "Mon, 01 Jan 2024 00:00:00 GMT", kNewYear2024},
        {"named zone EST", "Sun, 31 Dec 2023 19:00:00 EST", kNewYear2024},
        {"named zone PDT", "Sun, 31 Dec 2023 17:00:00 PDT", kNewYear2024},
        {"military zone counts as UTC", "Mon, 1 Jan 2024 00:00:00 Z", kNewYear2024},
        {"no zone", "Mon, 1 Jan 2024 00:00:00", kNewYear2024},
        {"lower-case month, extra spaces", "Mon,  1  jan  2024  09:00:00  +0900", kNewYear2024},
        {"folded line", "Mon, 1 Jan 2024\r\n 09:00:00 +0900", kNewYear2024},
        {"dashes between the date parts", "1-Jan-2024 00:00:00 +0000", kNewYear2024},
        {"two-digit year below 50", "Mon, 1 Jan 24 00:00:00 +0000", kNewYear2024},
        {"two-digit year from 50", "Thu, 1 Jan 70 00:00:00 +0000", 0},
        {"three-digit year", "Mon, 1 Jan 124 00:00:00 +0000", kNewYear2024},
        {"leap day", "Thu, 29 Feb 2024 00:00:00 +0000", kNewYear2024 + 59 * 24 * kHour},
        {"leap second", "Sun, 31 Dec 2023 23:59:60 +0000", kNewYear2024},
        {"empty", "", std::nullopt},
        {"words", "sometime last week", std::nullopt},
        {"no month", "Mon, 1 2024 09:00:00 +0900", std::nullopt},
        {"unknown month", "Mon, 1 Foo 2024 09:00:00 +0900", std::nullopt},
        {"no such day", "Fri, 30 Feb 2024 09:00:00 +0900", std::nullopt},
        {"not a leap year", "29 Feb 2023 09:00:00 +0900", std::nullopt},
        {"hour 24", "Mon, 1 Jan 2024 24:00:00 +0900", std::nullopt},
        {"minute 60", "Mon, 1 Jan 2024 09:60:00 +0900", std::nullopt},
        {"bad zone digits", "Mon, 1 Jan 2024 09:00:00 +09", std::nullopt},
        {"zone minutes 60", "Mon, 1 Jan 2024 09:00:00 +0960", std::nullopt},
        {"no time", "Mon, 1 Jan 2024", std::nullopt},
        {"huge day number", "Mon, 99999999999 Jan 2024 09:00:00 +0900", std::nullopt},

        // Forms of old and broken mailers.
        {"PM", "Sun, 31 Dec 2023 10:20:10 PM -0200", kNewYear2024 + 20 * 60 + 10},
        {"AM", "Mon, 1 Jan 2024 09:00:00 am +0900", kNewYear2024},
        {"12 AM is midnight", "Mon, 1 Jan 2024 12:00 AM +0000", kNewYear2024},
        {"12 PM is noon", "Mon, 1 Jan 2024 12:00 PM +0000", kNewYear2024 + 12 * kHour},
        {"PM after hour 12", "Mon, 1 Jan 2024 13:00 PM +0000", std::nullopt},
        {"weekday without comma", "Mon 1 Jan 2024 09:00:00 +0900", kNewYear2024},
        {"dots after weekday and month", "Mon., 1 Jan. 2024 09:00 +0900", kNewYear2024},
        {"dots in the clock", "Mon, 1 Jan 2024 09.00.00 +0900", kNewYear2024},
        {"full names", "Monday, 1 January 2024 09:00:00 +0900", kNewYear2024},
        {"RFC 850", "Sunday, 31-Dec-23 15:00:00 GMT", kNewYear2024 - 9 * kHour},
        {"asctime", "Mon Jan  1 09:00:00 2024", kNewYear2024 + 9 * kHour},
        {"date(1), zone before the year", "Mon Jan  1 09:00:00 JST 2024", kNewYear2024},
        {"month first, year before the clock", "January 1, 2024 9:00 PM +0900",
         kNewYear2024 + 12 * kHour},
        {"offset with a colon", "Mon, 1 Jan 2024 09:00:00 +09:00", kNewYear2024},
        {"GMT and an offset", "Mon, 1 Jan 2024 09:00:00 GMT+0900", kNewYear2024},
        {"named zone JST", "Mon, 1 Jan 2024 09:00:00 JST", kNewYear2024},
        {"offset of more than a day", "Mon, 1 Jan 2024 09:00:00 -3000", std::nullopt},
        {"largest offset", "Mon, 1 Jan 2024 09:00:00 -2359", kNewYear2024 + 9 * kHour + 1439 * 60},
        {"offset of five digits", "Mon, 1 Jan 2024 09:00:00 +09000", std::nullopt},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(ParseMailDate(c.text), c.expected) << c.name << ": " << c.text;
    }
}

// The readable view shows the date on the sender's clock, with the day of the
// week the calendar gives (not the one written).
TEST(ReadMailDate, FormatsTheSendersClock) {
    // The second row says Fri, but 1 January 2024 was a Monday, so 月 is expected. A named zone is
    // shown as its offset, EST as -0500, and missing seconds as 00.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Mon, 1 Jan 2024 10:20:10 PM -0700", "2024/01/01 (月) 22:20:10 -0700"},
        {"Fri, 1 Jan 2024 09:00 +0900", "2024/01/01 (月) 09:00:00 +0900"},
        {"Sun, 31 Dec 2023 19:00:00 EST", "2023/12/31 (日) 19:00:00 -0500"},
        {"29 Feb 2028 00:00:00 +0530", "2028/02/29 (火) 00:00:00 +0530"},
    };
    for (const auto& c : cases) {
        const std::optional<CMailDate> date = ReadMailDate(c.text);
        // Must stop the test here, because dereferencing an empty optional on the next line would
        // be undefined.
        ASSERT_TRUE(date) << c.text;
        EXPECT_EQ(FormatMailDate(*date), c.shown) << c.text;
    }
}

TEST(ParseMailDate, OrdersDatesAcrossZones) {
    // 10:00 in Tokyo is earlier than 09:00 in London on the same day.
    const auto tokyo = ParseMailDate("Mon, 1 Jan 2024 10:00:00 +0900");
    const auto london = ParseMailDate("Mon, 1 Jan 2024 09:00:00 +0000");
    ASSERT_TRUE(tokyo && london);
    EXPECT_LT(*tokyo, *london);
    // Tokyo's 10:00 is 01:00 UTC and London's 09:00 is 09:00 UTC, hence eight hours.
    EXPECT_EQ(*london - *tokyo, 8 * kHour);
}

}  // namespace
