// Which number each marked record is checked at, and what is skipped: by id
// where both listing and conversation have ids, by number otherwise.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mailbox/DeletionPlan.h"
#include "mailbox/TableAlignment.h"

namespace {

using Skip = CPlannedRecord::Skip;

struct Row {
    std::string uid;  // empty: no usable id
    bool marked;
};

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

CUniqueIds Ids(const std::vector<std::pair<int, std::string>>& answer) {
    std::vector<CPop3::UidlEntry> entries;
    for (const auto& [number, id] : answer) entries.push_back({number, id});
    return CUniqueIds(entries);
}

struct Planned {
    int index, number;
    Skip skip;
    bool operator==(const Planned&) const = default;
};

struct PlanCase {
    const char* name;
    std::vector<Row> rows;
    std::optional<std::vector<std::pair<int, std::string>>> uidl;  // nullopt: -ERR
    int count;                                                     // STAT
    std::vector<Planned> plan;
    bool smaller;
};

TEST(DeletionPlan, FindsEachMarkedRecordOrSaysWhyNot) {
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
         {{1, 0, Skip::Ambiguous}, {0, 0, Skip::DeletedElsewhere}},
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
        const CUniqueIds ids = c.uidl ? Ids(*c.uidl) : CUniqueIds();
        const CDeletionPlan plan = PlanDeletion(table, c.uidl ? &ids : nullptr, c.count);
        std::vector<Planned> got;
        for (const CPlannedRecord& r : plan.records) got.push_back({r.index, r.number, r.skip});
        EXPECT_EQ(got, c.plan);
        EXPECT_EQ(plan.spoolSmaller, c.smaller);
    }
}

TEST(UniqueIds, DuplicatesIdentifyNothing) {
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

TEST(TableAlignment, SurvivorsGetTheirNumbersVanishedOnesGoArrivalsAreCounted) {
    const CUniqueIds server = Ids({{1, "n1"}, {2, "c"}, {3, "a"}, {4, "n2"}});
    const auto alignment = AlignWithServer({"a", "b", "c"}, server);
    ASSERT_TRUE(alignment);
    EXPECT_EQ(alignment->numbers, (std::vector<int>{3, 0, 2}));
    EXPECT_EQ(alignment->arrivals, 2);
    EXPECT_FALSE(AlignWithServer({"a", ""}, server)) << "a record without id";
    EXPECT_FALSE(AlignWithServer({"a"}, Ids({{1, "a"}, {2, "a"}}))) << "an ambiguous id";
}

}  // namespace
