#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "mailbox/MarkCarrier.h"

namespace {

// A table of records whose identity is the given Message-IDs ("" = no
// record: an empty entry at the end).
CMailTable Table(const std::vector<std::string>& ids) {
    CMailTable table;
    table.SetSize(static_cast<int>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i].empty()) break;
        std::list<std::string> lines = {"Message-ID: <" + ids[i] + ">\r\n",
                                        "From: a@example.jp\r\n", "Subject: s\r\n",
                                        "Date: Mon, 1 Jan 2024 09:00:00 +0900\r\n"};
        table.SetAt(static_cast<int>(i),
                    std::make_unique<CMailHeader>(static_cast<int>(i) + 1, 100, lines, ""));
    }
    return table;
}

struct MatchCase {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<int> expected;
};

TEST(MatchMessages, FindsEachMessageOnlyWhenItCannotBeMistaken) {
    const MatchCase cases[] = {
        {"same mailbox", {"a", "b", "c"}, {"a", "b", "c"}, {0, 1, 2}},
        {"one deleted elsewhere, one new", {"a", "b", "c"}, {"a", "c", "d"}, {0, -1, 1}},
        {"reordered", {"a", "b"}, {"b", "a"}, {1, 0}},
        {"all gone", {"a", "b"}, {}, {-1, -1}},
        // A message that looks like another one is never matched: the mark
        // could land on the twin the user did not mark.
        {"twins before", {"a", "t", "t"}, {"a", "t"}, {0, -1, -1}},
        {"twins after", {"a", "t"}, {"t", "a", "t"}, {1, -1}},
        // Entries past the records have no index (NewIndexOf gives -1).
        {"empty entries", {"a", ""}, {"a", "b"}, {0}},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(MatchMessages(Table(c.before), Table(c.after)), c.expected) << c.name;
    }
}

TEST(MatchMessages, ComparesTheWholeIdentity) {
    CMailTable before = Table({"a"});
    CMailTable after = Table({"a"});
    after.GetAt(0)->m_strSubject = "other";  // same Message-ID and Date, another message
    EXPECT_EQ(MatchMessages(before, after), (std::vector<int>{-1}));
}

// Twins on a server with ids are two messages: each is found by its id, and
// a twin whose id is gone is not taken for the other.
TEST(MatchMessages, IdsTellTwinsApart) {
    auto withIds = [](std::vector<std::string> identities, std::vector<std::string> uids) {
        CMailTable table = Table(identities);
        for (size_t i = 0; i < uids.size(); ++i)
            table.GetAt(static_cast<int>(i))->m_strUniqueId = uids[i];
        return table;
    };
    EXPECT_EQ(MatchMessages(withIds({"t", "t"}, {"u1", "u2"}), withIds({"t", "t"}, {"u2", "u1"})),
              (std::vector<int>{1, 0}));
    EXPECT_EQ(MatchMessages(withIds({"t", "t"}, {"u1", "u2"}), withIds({"t"}, {"u2"})),
              (std::vector<int>{-1, 0}));
    // Without ids on one side the header alone decides, twins included.
    EXPECT_EQ(MatchMessages(withIds({"t", "t"}, {"u1", "u2"}), Table({"t"})),
              (std::vector<int>{-1, -1}));
}

// A mark goes to a message only when its content agrees too: a look-alike
// (the same five fields, another body) is another message, whatever its id
// says, and ids that are all new say nothing.
TEST(MatchMessages, CarriesOnlyToTheSameContent) {
    auto table = [](std::vector<std::pair<std::string, std::string>> rows) {
        CMailTable t;
        t.SetSize(static_cast<int>(rows.size()));
        t.SetBodyLines(10);
        for (size_t i = 0; i < rows.size(); ++i) {
            auto record = std::make_unique<CMailHeader>(
                static_cast<int>(i) + 1, 100,
                std::list<std::string>{"From: cron@x\r\n", "Subject: backup\r\n"},
                rows[i].first);
            record->m_strUniqueId = rows[i].second;
            t.SetAt(static_cast<int>(i), std::move(record));
        }
        return t;
    };
    const CMailTable before = table({{"OK\r\n", "f1"}, {"other\r\n", "f2"}});
    struct Case {
        const char* name;
        CMailTable after;
        std::vector<int> expected;
    };
    Case cases[] = {
        {"the same", table({{"OK\r\n", "f1"}, {"other\r\n", "f2"}}), {0, 1}},
        {"a look-alike under the old id", table({{"FAIL\r\n", "f1"}, {"other\r\n", "f2"}}),
         {-1, 1}},
        {"without ids now", table({{"FAIL\r\n", ""}, {"OK\r\n", ""}}), {1, -1}},
        {"every id renewed, the listing the same: the content decides",
         table({{"OK\r\n", "n1"}, {"other\r\n", "n2"}}), {0, 1}},
        // All listed messages gone, copies of them arrived: new ids, new messages.
        {"every id new, the messages elsewhere", table({{"other\r\n", "n1"}, {"OK\r\n", "n2"}}),
         {-1, -1}},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchMessages(before, c.after), c.expected) << c.name;
}

TEST(IndexesAfterRemoval, MovesLaterEntriesDown) {
    EXPECT_EQ(IndexesAfterRemoval(5, {3, 1}), (std::vector<int>{0, -1, 1, -1, 2}));
    EXPECT_EQ(IndexesAfterRemoval(2, {}), (std::vector<int>{0, 1}));
    EXPECT_EQ(IndexesAfterRemoval(2, {7, -1}), (std::vector<int>{0, 1}));
    EXPECT_EQ(UnchangedTable(3).NewIndexOf(2), 2);
    EXPECT_EQ(UnchangedTable(3).NewIndexOf(3), -1);
}

}  // namespace
