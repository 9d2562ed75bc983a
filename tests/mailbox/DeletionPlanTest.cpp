// Which number each marked record is checked at, and what is skipped: by id
// where both listing and conversation have ids, by number otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mailbox/DeletionPlan.h"
#include "mailbox/IdTrust.h"
#include "mailbox/TableAlignment.h"
#include "mailbox/UniqueIds.h"
#include "net/BlockingSocket.h"
#include "mailbox/Whereabouts.h"

namespace {

using Skip = CPlannedRecord::Skip;

// Checks how listed records are matched to the messages of a later conversation, using tables and
// UIDL answers built in memory. The table builders make the records, and number and id pairs
// become the CUniqueIds that the tests query or pass on. The tests go from planning a deletion,
// through judging and looking up ids, to renumbering a table and finding records whose ids
// changed. Record indexes count from 0 and message numbers from 1, so an expected number of 0
// means that the record has no message to act on.
struct Row {
    std::string uid;  // empty: no usable id
    bool marked;
};

// Row i becomes the record with message number i + 1, so a record's listed number is its index
// plus one.
CMailTable Table(const std::vector<Row>& rows) {
    CMailTable table;
    table.SetSize(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        auto record = std::make_unique<CMailHeader>(static_cast<int>(i) + 1, 10,
                                                    std::list<std::string>{}, "");
        record->m_strUniqueId = rows[i].uid;
        record->m_bDelete = rows[i].marked;
        table.SetAt(static_cast<int>(i), std::move(record));
    }
    return table;
}

// Repeated numbers and ids are passed on as given, so that CUniqueIds itself has to deal with
// them.
CUniqueIds Ids(const std::vector<std::pair<int, std::string>>& answer) {
    std::vector<CPop3::UidlEntry> entries;
    for (const auto& [number, id] : answer) entries.push_back({number, id});
    return CUniqueIds(entries);
}

// The defaulted comparison lets whole plans be compared, order included. {2, 1, Skip::None} is the
// record at index 2, to be checked at message number 1.
struct Planned {
    int index, number;
    Skip skip;
    bool operator==(const Planned&) const = default;
};

// The plan holds marked records only, highest index first. spoolSmaller is expected when STAT
// counts fewer messages than there are rows and some record has no id to be found by.
struct PlanCase {
    const char* name;
    std::vector<Row> rows;
    std::optional<std::vector<std::pair<int, std::string>>> uidl;  // nullopt: -ERR
    int count;                                                     // STAT
    std::vector<Planned> plan;
    bool smaller;
};

TEST(DeletionPlan, FindsEachMarkedRecordOrSaysWhyNot) {
    // In the first case "a" is gone, so "b" moved from number 2 to 1 and "c" from 3 to 2. In the
    // last, record 0 has no id and would be checked at number 1, but the answer gives that number
    // to "b", which is record 1, so record 0 is skipped.
    const PlanCase cases[] = {
        {"ids: found where they are now",
         {{"a", false}, {"b", true}, {"c", true}},
         {{{1, "b"}, {2, "c"}, {3, "n"}}},
         3,
         {{2, 2, Skip::None}, {1, 1, Skip::None}},
         false},
        {"ids: gone and ambiguous",
         {{"a", true}, {"b", true}},
         {{{1, "b"}, {2, "b"}}},
         2,
         {{1, 0, Skip::Ambiguous}, {0, 0, Skip::IdGone}},
         false},
        {"ids: a smaller mailbox does not matter",
         {{"a", false}, {"b", false}, {"c", true}},
         {{{1, "c"}}},
         1,
         {{2, 1, Skip::None}},
         false},
        {"no ids: by number",
         {{"", true}, {"", false}, {"", true}},
         std::nullopt,
         4,
         {{2, 3, Skip::None}, {0, 1, Skip::None}},
         false},
        {"no ids, smaller: nothing is looked at",
         {{"", true}, {"", true}},
         std::nullopt,
         1,
         {{1, 0, Skip::SpoolSmaller}, {0, 0, Skip::SpoolSmaller}},
         true},
        {"no ids, empty mailbox, nothing marked", {{"", false}}, std::nullopt, 0, {}, true},
        {"mixed, smaller: only the record without id is refused",
         {{"", true}, {"b", true}, {"c", false}},
         {{{1, "b"}, {2, "c"}}},
         2,
         {{1, 1, Skip::None}, {0, 0, Skip::SpoolSmaller}},
         true},
        {"listed without ids, conversation with them: by number",
         {{"", true}, {"", true}},
         {{{1, "x"}, {2, "y"}}},
         2,
         {{1, 2, Skip::None}, {0, 1, Skip::None}},
         false},
        {"without id at a number another record's id now holds",
         {{"", true}, {"b", false}, {"c", true}},
         {{{1, "b"}, {2, "c"}, {3, "d"}}},
         3,
         {{2, 2, Skip::None}, {0, 0, Skip::NotIdentifiable}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CMailTable table = Table(c.rows);
        // A refused UIDL is passed as a null pointer and not as an empty set, which would mean an
        // answer that lists no ids.
        const CUniqueIds ids = c.uidl ? Ids(*c.uidl) : CUniqueIds();
        const CDeletionPlan plan =
            PlanDeletion(table, MarkedIndexes(table), c.uidl ? &ids : nullptr, c.count);
        std::vector<Planned> got;
        for (const CPlannedRecord& r : plan.records) {
            got.push_back({r.index, r.number, r.skip});
        }
        EXPECT_EQ(got, c.plan);
        EXPECT_EQ(plan.spoolSmaller, c.smaller);
    }
}

TEST(DeletionPlan, ActsOnTheRequestAloneNotOnTheMarks) {
    // Delete read mails asks for the read records, whatever else is marked.
    const CMailTable table = Table({{"", true}, {"", false}, {"", false}});
    // Index 1 comes twice and 7 lies past the three rows; record 0 is marked but not asked for, so
    // it stays out of the plan.
    const CDeletionPlan plan = PlanDeletion(table, {1, 2, 1, 7}, nullptr, 3);
    std::vector<int> indexes;
    for (const CPlannedRecord& r : plan.records) indexes.push_back(r.index);
    EXPECT_EQ(indexes, (std::vector<int>{2, 1})) << "highest first, once each, records only";
    EXPECT_EQ(MarkedIndexes(table), (std::vector<int>{0}));
}

struct TrustCase {
    const char* name;
    std::vector<std::string> listed;
    std::optional<std::vector<std::pair<int, std::string>>> now;  // nullopt: no UIDL
    CIdTrust trust;
};

TEST(IdTrust, IdsAreBelievedOnlyWhileMostOfThemAreStillThere) {
    // Ids are compared wherever they now stand, so a new order costs no trust. One of two gone is
    // still believed, two of three is doubtful, and none left counts as renewed. Empty ids are
    // left out: "a" beside two of them is one of one.
    const TrustCase cases[] = {
        {"no UIDL", {"a", "b"}, std::nullopt, CIdTrust::Unused},
        {"no listed ids", {"", ""}, {{{1, "a"}}}, CIdTrust::Unused},
        {"all there", {"a", "b", "c"}, {{{1, "c"}, {2, "a"}, {3, "b"}}}, CIdTrust::Believed},
        {"one of three gone", {"a", "b", "c"}, {{{1, "a"}, {2, "b"}}}, CIdTrust::Believed},
        {"half gone", {"a", "b"}, {{{1, "a"}, {2, "n"}}}, CIdTrust::Believed},
        {"two of three gone", {"a", "b", "c"}, {{{1, "a"}, {2, "n"}}}, CIdTrust::Doubtful},
        {"every one renewed, or every listed message gone", {"a", "b"}, {{{1, "a2"}, {2, "b2"}}},
         CIdTrust::Renewed},
        {"ids of records without one do not count", {"a", "", ""}, {{{1, "a"}}},
         CIdTrust::Believed},
    };
    for (const TrustCase& c : cases) {
        const CUniqueIds now = c.now ? Ids(*c.now) : CUniqueIds();
        EXPECT_EQ(AssessIds(c.listed, c.now ? &now : nullptr), c.trust) << c.name;
    }
    EXPECT_FALSE(MostlyAbsent({}, Ids({}))) << "nothing to count";
    EXPECT_TRUE(MostlyAbsent({"a", "b", ""}, Ids({{1, "b2"}})));
}

TEST(UniqueIds, MessageNumbersAreNoIds) {
    // POP3 numbers are given out anew in each session, so an id that only repeats its number could
    // point to another message later. The ids are dropped when all of several messages show this
    // pattern, but the messages are still counted.
    const CUniqueIds numbers = Ids({{1, "1"}, {2, "2"}, {3, "3"}});
    EXPECT_EQ(numbers.IdOf(2), "");
    EXPECT_EQ(numbers.Find("2").found, CUniqueIds::Found::Absent);
    EXPECT_EQ(numbers.MessageCount(), 3);
    EXPECT_EQ(Ids({{1, "1"}, {2, "7"}}).IdOf(1), "1") << "one id that is a number is an id";
    EXPECT_EQ(Ids({{1, "1"}}).IdOf(1), "1") << "a single message cannot tell";
}

TEST(UniqueIds, DuplicatesIdentifyNothing) {
    // "a" stands at 1 and 3, so neither number gets it. Number 4 has two ids, which makes "c"
    // ambiguous although it occurs once. The six entries name five messages.
    const CUniqueIds ids = Ids({{1, "a"}, {2, "b"}, {3, "a"}, {4, "c"}, {4, "d"}, {5, "e"}});
    EXPECT_EQ(ids.IdOf(1), "");
    EXPECT_EQ(ids.IdOf(2), "b");
    EXPECT_EQ(ids.IdOf(4), "") << "a number listed with two ids";
    EXPECT_EQ(ids.IdOf(9), "");
    EXPECT_EQ(ids.Find("a").found, CUniqueIds::Found::Ambiguous);
    EXPECT_EQ(ids.Find("c").found, CUniqueIds::Found::Ambiguous);
    EXPECT_EQ(ids.Find("z").found, CUniqueIds::Found::Absent);
    EXPECT_EQ(ids.Find("e").found, CUniqueIds::Found::Once);
    EXPECT_EQ(ids.Find("e").number, 5);
    EXPECT_EQ(ids.MessageCount(), 5);
}

// Released, the ids are gone as from an empty answer, and the window's hook
// kept its time while they were freed.
TEST(UniqueIds, ReleasedIdsAreGoneAndTheHookRanMeanwhile) {
    std::vector<std::pair<int, std::string>> answer;
    // So many ids make the release long enough for the hook to get a turn.
    for (int n = 1; n <= 200000; ++n) answer.emplace_back(n, "id-" + std::to_string(n) + "-x");
    CUniqueIds ids = Ids(answer);
    ASSERT_EQ(ids.IdOf(7), "id-7-x");
    int turns = 0;
    CBlockingSocket::SetWaitHook([&turns] {
        ++turns;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the hook is due
    ids.Release();
    // The hook refers to the local turns, so it must be removed before the test returns.
    CBlockingSocket::SetWaitHook(nullptr);
    EXPECT_GE(turns, 1);
    EXPECT_EQ(ids.IdOf(7), "");
    EXPECT_EQ(ids.Find("id-7-x").found, CUniqueIds::Found::Absent);
    EXPECT_EQ(ids.MessageCount(), 0);
    EXPECT_TRUE(ids.Numbers().empty());
}

TEST(TableAlignment, SurvivorsGetTheirNumbersVanishedOnesGoArrivalsAreCounted) {
    // Records 0 and 2 are now at numbers 3 and 2, and the 0 marks a vanished one. Of four
    // messages, 1 and 4 belong to no record, which gives two arrivals.
    const auto alignment = AlignWithServer({3, 0, 2}, 4);
    ASSERT_TRUE(alignment);
    EXPECT_EQ(alignment->numbers, (std::vector<int>{3, 0, 2}));
    EXPECT_EQ(alignment->arrivals, 2);
    EXPECT_FALSE(AlignWithServer({3, -1}, 4)) << "a record whose place is not known";
    EXPECT_FALSE(AlignWithServer({2, 2}, 4)) << "two records at one number";
}

// The header is the same in each record, so only the body can tell them apart.
CMailTable Listed(const std::vector<std::pair<std::string, std::string>>& rows) {
    CMailTable table;
    table.SetSize(static_cast<int>(rows.size()));
    table.SetBodyLines(10);
    for (size_t i = 0; i < rows.size(); ++i) {
        auto record = std::make_unique<CMailHeader>(
            static_cast<int>(i) + 1, 10, std::list<std::string>{"Subject: s\r\n"}, rows[i].second);
        record->m_strUniqueId = rows[i].first;
        table.SetAt(static_cast<int>(i), std::move(record));
    }
    return table;
}

// A record whose id is absent is gone only when no message of an unknown
// id has its content; found under another id it is renamed.
TEST(Whereabouts, AnAbsentIdIsGoneOnlyWhenNoOtherMessageIsIt) {
    const CMailTable table = Listed({{"a", "one\r\n"}, {"b", "two\r\n"}, {"c", "three\r\n"}});
    const CUniqueIds now = Ids({{1, "a"}, {2, "x"}, {3, "y"}});
    // Messages 2 and 3 have ids the table does not know, so they are the ones to fetch. The
    // fetched list follows the order of Numbers(): message 2 has the body of "c", which makes
    // record 2 renamed, and nothing matches "b".
    CWhereabouts where(table, now, 10);
    EXPECT_EQ(where.Numbers(), (std::vector<int>{2, 3}));
    std::vector<std::unique_ptr<CMailHeader>> fetched;
    fetched.push_back(std::make_unique<CMailHeader>(2, 10, std::list<std::string>{"Subject: s\r\n"},
                                                    "three\r\n"));
    fetched.push_back(nullptr);  // the server says it is gone
    where.Compare(table, fetched);
    EXPECT_EQ(where.NumberOf(0), 1);
    EXPECT_EQ(where.NumberOf(1), CWhereabouts::kGone);
    EXPECT_EQ(where.NumberOf(2), 2);
    EXPECT_TRUE(where.Renamed(2));
    EXPECT_FALSE(where.Renamed(0));

    // Two candidates exceed the limit of 1, so none is fetched and "b" stays unknown, while "a" is
    // still found by its id.
    CWhereabouts tooMany(table, now, 1);
    EXPECT_TRUE(tooMany.Numbers().empty());
    EXPECT_EQ(tooMany.NumberOf(1), CWhereabouts::kUnknown) << "not looked at, not known";
    EXPECT_EQ(tooMany.NumberOf(0), 1);

    // Both ids belong to listed records, so "b" is settled as gone without a call to Compare.
    CWhereabouts nothingElse(table, Ids({{1, "a"}, {2, "c"}}), 10);
    EXPECT_TRUE(nothingElse.Numbers().empty());
    EXPECT_EQ(nothingElse.NumberOf(1), CWhereabouts::kGone) << "no message it could be";
}

}  // namespace
