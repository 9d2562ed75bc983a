// The choice of messages by criteria, and the option texts that give them.
#include <gtest/gtest.h>

#include <memory>

#include "cli/SelectionArgs.h"
#include "mail/FindFold.h"
#include "mail/MailHeader.h"
#include "mailbox/MessageSelection.h"

namespace {

// Builds a record from header lines as a server would send them. The number also goes into the
// Message-ID and the unique id, so each record can be told apart.
std::unique_ptr<CMailHeader> Record(int number, int32_t size, const std::string& from,
                                    const std::string& subject, const std::string& date,
                                    bool read = false, const std::string& extra = "") {
    std::list<std::string> lines = {"From: " + from + "\r\n", "Subject: " + subject + "\r\n",
                                    "Message-ID: <" + std::to_string(number) + "@x>\r\n"};
    // An empty date leaves the header out altogether, unlike a Date line that cannot be read.
    if (!date.empty()) lines.push_back("Date: " + date + "\r\n");
    if (read) lines.push_back("Status: RO\r\n");
    if (!extra.empty()) lines.push_back(extra + "\r\n");
    auto record = std::make_unique<CMailHeader>(number, size, lines, "body\r\n");
    // The id is no part of the header lines, so it is set by hand.
    record->m_strUniqueId = "uid-" + std::to_string(number);
    return record;
}

// 2026-12-01 00:00:00 UTC.
constexpr int64_t kNow = 1796083200;

// Four records whose sizes and dates lie on the edges the cases test. Counted back from kNow,
// message 1 is 86400 seconds old, message 2 is 365 days, message 3 has no age and message 4 is
// 3600 seconds. Changing a value here can move a record across a limit used below.
CMailTable Table() {
    CMailTable table;
    std::vector<std::unique_ptr<CMailHeader>> records;
    records.push_back(Record(1, 1000, "Taro <taro@example.jp>", "Hello World",
                             "Sun, 30 Nov 2026 00:00:00 +0000"));
    // One byte above 20 MiB, while message 3 has exactly 20 MiB: a limit of 20971520 must take
    // this one only.
    records.push_back(Record(2, 20 * 1024 * 1024 + 1, "=?UTF-8?B?5bGx55Sw?= <yamada@example.jp>",
                             "=?UTF-8?B?44K744O844Or?=", "Mon, 1 Dec 2025 00:00:00 +0000", true));
    records.push_back(Record(3, 20 * 1024 * 1024, "ＡＢＣ Shop <shop@example.jp>", "ｾｰﾙ のお知らせ",
                             "not a date"));
    records.push_back(Record(4, 500, "news@example.org", "ＷＥＥＫＬＹ news",
                             "Sun, 30 Nov 2026 23:00:00 +0000", true));
    table.Assign(std::move(records));
    return table;
}

// numbers holds the expected message numbers, counted from 1 and in table order.
struct Case {
    const char* name;
    CMessageSelection selection;
    std::vector<int> numbers;
};

// Lets a case set its criteria within the table of cases; fields that set does not touch keep
// their defaults.
CMessageSelection With(const std::function<void(CMessageSelection&)>& set) {
    CMessageSelection selection;
    set(selection);
    return selection;
}

TEST(MessageSelection, EveryCriterionGivenMustMatch) {
    const CMailTable table = Table();
    const Case cases[] = {
        {"nothing: every message", {}, {1, 2, 3, 4}},
        {"--all", With([](auto& s) { s.all = true; }), {1, 2, 3, 4}},
        {"numbers and ranges",
         With([](auto& s) {
             // The second range runs past the last message: of 3 to 9 only 3 and 4 exist, which is
             // no error.
             s.numbers = {{1, 1}, {3, 9}};
         }),
         {1, 3, 4}},
        {"uid", With([](auto& s) { s.uid = "uid-3"; }), {3}},
        {"uid not there", With([](auto& s) { s.uid = "uid-9"; }), {}},
        {"larger is strictly above", With([](auto& s) { s.larger = 20 * 1024 * 1024; }), {2}},
        {"smaller is strictly below", With([](auto& s) { s.smaller = 1000; }), {4}},
        {"read", With([](auto& s) { s.read = true; }), {2, 4}},
        // Message 3's date cannot be read: it has no age, and no age criterion takes it.
        {"older than a day", With([](auto& s) { s.olderThan = 86400 - 1; }), {1, 2}},
        {"newer than two hours", With([](auto& s) { s.newerThan = 7200; }), {4}},
        {"older and newer",
         With([](auto& s) {
             // Message 4 is exactly 3600 seconds old and stays out, so the limit is strict.
             // Message 2, a year old, fails the two-day limit, which leaves message 1.
             s.olderThan = 3600;
             s.newerThan = 2 * 86400;
         }),
         {1}},
        {"from, decoded", With([](auto& s) { s.from = "山田"; }), {2}},
        {"from, width and case folded", With([](auto& s) { s.from = "abc shop"; }), {3}},
        {"from, the address too", With([](auto& s) { s.from = "NEWS@"; }), {4}},
        {"subject, decoded and folded", With([](auto& s) { s.subject = "セール"; }), {2, 3}},
        {"subject, full-width found by ASCII", With([](auto& s) { s.subject = "weekly"; }), {4}},
        {"subject, case folded", With([](auto& s) { s.subject = "hello world"; }), {1}},
        {"several criteria",
         With([](auto& s) {
             // Read alone gives 2 and 4, the subject alone 2 and 3; only 2 meets both.
             s.read = true;
             s.subject = "セール";
         }),
         {2}},
        {"criteria that exclude each other",
         With([](auto& s) {
             // No size is above 2000 and below 1000 at once, so the result is empty.
             s.larger = 2000;
             s.smaller = 1000;
         }),
         {}},
    };
    for (const Case& c : cases) {
        std::vector<int> numbers;
        // SelectRecords gives table indices from 0. The records stand in the order of their
        // numbers, so index + 1 is the message number.
        for (int index : SelectRecords(table, c.selection, kNow)) numbers.push_back(index + 1);
        EXPECT_EQ(numbers, c.numbers) << c.name;
    }
}

TEST(MessageSelection, ARecordWithoutUidIsNeverChosenByUid) {
    CMailTable table;
    std::vector<std::unique_ptr<CMailHeader>> records;
    records.push_back(Record(1, 10, "a@x", "s", ""));
    // Without its id the record is like one from a server that gives none; a uid criterion must
    // not take it.
    records.back()->m_strUniqueId.clear();
    table.Assign(std::move(records));
    CMessageSelection selection;
    selection.uid = "";
    EXPECT_TRUE(SelectRecords(table, selection, kNow).empty());
}

// A criterion counts as soon as it is set, whatever text it holds. Only a selection with nothing
// set has none.
TEST(MessageSelection, HasCriterionTellsAnEmptySelection) {
    EXPECT_FALSE(CMessageSelection{}.HasCriterion());
    EXPECT_TRUE(With([](auto& s) { s.all = true; }).HasCriterion());
    EXPECT_TRUE(With([](auto& s) { s.read = true; }).HasCriterion());
    EXPECT_TRUE(With([](auto& s) { s.from = ""; }).HasCriterion());
}

// Folding can change the number of characters: a half-width kana and its sound mark join into one,
// while ㈱ becomes three. A capital sigma becomes σ even at the end of a word, so its place does
// not matter to a search.
TEST(FindFold, FoldsCaseAndWidthAsTheFindFieldDoes) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"ABC abc", "abc abc"},
        {"ＡＢＣ１２３", "abc123"},  // full-width Latin letters and digits
        {"ｶﾞｷﾞｸﾞ", "ガギグ"},        // half-width katakana with sound marks
        {"ﾊﾟﾝ", "パン"},
        {"Straße", "straße"},  // simple folding: no text grows
        {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
        {"🎉 Sale", "🎉 sale"},
        {"㈱", "(株)"},
        {"\xff", "\xef\xbf\xbd"},  // no character: U+FFFD
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FoldForFind(c.text), c.folded) << c.text;
    // The text is given as it stands, in full-width capitals, and the searched word already in
    // folded form.
    EXPECT_TRUE(FoldedContains("【重要】ＳＡＬＥのお知らせ", "sale"));
    EXPECT_TRUE(FoldedContains("anything", ""));
    EXPECT_FALSE(FoldedContains("", "a"));
}

TEST(SelectionArgs, NumberLists) {
    using R = std::vector<CNumberRange>;
    const auto ranges = [](std::string_view text) { return ParseNumberList(text); };
    // Compares the ranges in order, so a parser that sorted or merged them would fail: "7-7,1"
    // must give 7 before 1. A refused list equals nothing.
    const auto same = [](const std::optional<R>& got, const R& want) {
        if (!got || got->size() != want.size()) return false;
        for (size_t i = 0; i < want.size(); ++i) {
            if ((*got)[i].first != want[i].first || (*got)[i].last != want[i].last) return false;
        }
        return true;
    };
    EXPECT_TRUE(same(ranges("3"), {{3, 3}}));
    EXPECT_TRUE(same(ranges("3,5-9"), {{3, 3}, {5, 9}}));
    EXPECT_TRUE(same(ranges("7-7,1"), {{7, 7}, {1, 1}}));
    EXPECT_TRUE(same(ranges("2147483647"), {{2147483647, 2147483647}}));
    // One bad part refuses the whole list: "3," is not read as 3. Numbers start at 1, a range may
    // not run backwards, and 2147483648, one above the largest 32-bit int, is refused instead of
    // wrapping.
    for (const char* bad :
         {"", "0", "9-3", "3,", ",3", "3-", "-3", "a", "3 ,4", "1--2", "2147483648", "+3", "3.5"}) {
        EXPECT_FALSE(ranges(bad)) << bad;
    }
}

TEST(SelectionArgs, SizesAndAges) {
    // Units are powers of 1024, in either case: 20M is 20 * 1048576 = 20971520. A fraction needs a
    // unit, so 1.5K is 1536 but 1.5 is refused. A number too large for 64 bits gives no value.
    const struct {
        const char* text;
        std::optional<int64_t> size;
    } sizes[] = {
        {"512", 512},
        {"512B", 512},
        {"20M", 20 << 20},
        {"20m", 20 << 20},
        {"20MB", 20 << 20},
        {"20MiB", 20 << 20},
        {"1K", 1024},
        {"1.5K", 1536},
        {"2G", int64_t{2} << 30},
        {"0", 0},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"20X", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"1.2.3M", std::nullopt},
        {"1.K", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : sizes) EXPECT_EQ(ParseSize(c.text), c.size) << c.text;
    // Unlike a size, an age must name its unit: 30 alone is refused, 30d is 2592000 seconds. Only
    // whole hours and days are taken, and 0h is valid.
    const struct {
        const char* text;
        std::optional<int64_t> seconds;
    } ages[] = {
        {"30d", 30 * 86400},    {"12h", 12 * 3600},  {"1D", 86400},        {"0h", 0},
        {"30", std::nullopt},   {"d", std::nullopt}, {"3w", std::nullopt}, {"-1d", std::nullopt},
        {"1.5d", std::nullopt},
    };
    for (const auto& c : ages) EXPECT_EQ(ParseAge(c.text), c.seconds) << c.text;
}

}  // namespace
