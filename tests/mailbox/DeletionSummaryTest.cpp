/*
 * Checks what a user is told before mail is deleted, where copies of deleted mail go by default,
 * and when such a copy is refused. The summary and folder tests compare exact strings, with
 * Shift_JIS text converted to UTF-8 first. The copy test works on a real maildir in a temporary
 * folder, driving one message through Begin, Data and End before asking to keep it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "mail/CodePage.h"
#include "mailbox/DeletionCopies.h"
#include "mailbox/DeletionSummary.h"
#include "support/TempDir.h"

namespace {

TEST(DeletionSummary, CountsTheRecordsAskedForOnceEach) {
    CMailTable table;
    std::vector<std::unique_ptr<CMailHeader>> records;
    for (int32_t size : {1000, 2000, 4000}) {
        records.push_back(std::make_unique<CMailHeader>(1, size, std::list<std::string>{}, ""));
    }
    table.Assign(std::move(records));
    // Index 2 counts once though given twice, and 7 and -1 match no record, so the sum is 4000 +
    // 1000 = 5000 octets, or 4.88 KB, shown as 4.9.
    const CDeletionSummary summary = SummarizeDeletion(table, {2, 0, 2, 7, -1});
    EXPECT_EQ(summary.count, 2);
    EXPECT_EQ(summary.octets, 5000);
    EXPECT_EQ(SjisToUtf8(DeletionSummaryText(summary)), "2 通 (合計 4.9 KB) のメールを削除します");
}

TEST(DeletionSummary, OctetsForPeople) {
    // Rows sit on both sides of the 1024 step; the last shows that TB is the largest unit, so the
    // number grows instead.
    const std::pair<int64_t, const char*> rows[] = {
        {0, "0 バイト"},     {1023, "1023 バイト"},  {1024, "1.0 KB"},         {2355, "2.3 KB"},
        {1258291, "1.2 MB"}, {4294967296, "4.0 GB"}, {3LL << 50, "3072.0 TB"},
    };
    for (const auto& [octets, text] : rows) EXPECT_EQ(OctetsText(octets), text) << octets;
}

// Sets a variable, or removes it (nullopt), for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : m_name(name) {
        // The old value is copied before setenv or unsetenv runs, since either may invalidate the
        // pointer getenv returned.
        if (const char* old = ::getenv(name)) m_old = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Not a copy: the string passed in must outlive the object, as a literal does.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DefaultCopyFolder, FollowsXdgDataHomeElseTheHomeFolder) {
    const EnvVar home("HOME", std::string("/home/taro"));
    const std::pair<std::optional<std::string>, const char*> rows[] = {
        {"/data/taro", "/data/taro/spoolix/deleted"},
        {std::nullopt, "/home/taro/.local/share/spoolix/deleted"},
        {"", "/home/taro/.local/share/spoolix/deleted"},
        {"relative/path", "/home/taro/.local/share/spoolix/deleted"},
    };
    for (const auto& [xdg, folder] : rows) {
        // Destroyed at the end of each pass, so every row starts from the original environment.
        const EnvVar data("XDG_DATA_HOME", xdg);
        EXPECT_EQ(DefaultCopyFolder(), folder) << xdg.value_or("(unset)");
    }
}

// A copy whose data is not of the size LIST gave is not kept, and leaves
// nothing in tmp/.
TEST(DeletionCopies, ACopyOfAnotherSizeThanListsIsNotKept) {
    TempDir dir;
    CMaildir maildir(dir.Path());
    std::string failure;
    ASSERT_TRUE(maildir.Prepare(&failure));
    CDeletionCopies copies(maildir);
    // Message 7 is announced as 10 octets, but only 5 arrive before End.
    copies.Begin(7, 10);
    copies.Data("abc\r\n");
    copies.End();
    EXPECT_EQ(SjisToUtf8(copies.Failure(7)),
              "受け取った大きさ 5 バイトがLISTの 10 バイトと違います");
    EXPECT_FALSE(copies.Keep(0, 7, true).empty());
    EXPECT_TRUE(copies.Written().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "/tmp"));
    EXPECT_FALSE(copies.Keep(0, 8, true).empty()) << "a message never fetched has no copy";
}

}  // namespace
