#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "mail/MailDate.h"

namespace {

// 2024-01-01 00:00:00 UTC.
constexpr int64_t kNewYear2024 = 1704067200;
constexpr int64_t kHour = 3600;

struct DateCase {
    const char* name;
    const char* text;
    std::optional<int64_t> expected;
};

TEST(ParseMailDate, ReadsTheFormsServersDeliver) {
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
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(ParseMailDate(c.text), c.expected) << c.name << ": " << c.text;
    }
}

TEST(ParseMailDate, OrdersDatesAcrossZones) {
    // 10:00 in Tokyo is earlier than 09:00 in London on the same day.
    const auto tokyo = ParseMailDate("Mon, 1 Jan 2024 10:00:00 +0900");
    const auto london = ParseMailDate("Mon, 1 Jan 2024 09:00:00 +0000");
    ASSERT_TRUE(tokyo && london);
    EXPECT_LT(*tokyo, *london);
    EXPECT_EQ(*london - *tokyo, 8 * kHour);
}

}  // namespace
