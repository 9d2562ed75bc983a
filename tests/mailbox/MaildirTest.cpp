/*
 * Checks how a message is stored in a Maildir on a real file system, and what the caller is told
 * when that fails. A CMaildir makes the folder usable through Prepare(); a CMaildirDelivery then
 * takes the bytes through Write(), completes the staged file in tmp/ with Finish() and moves it to
 * new/ with Deliver(). CheckedFiles can be put under both: it logs the file calls, makes a chosen
 * one fail and knows which files count as durable. Failure texts are in Shift_JIS, so they are
 * turned into UTF-8 before being compared with the literals here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mail/CodePage.h"
#include "mailbox/Maildir.h"
#include "support/CheckedFiles.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Call = CheckedFiles::Call;

TEST(Maildir, PrepareMakesTheFolderWithItsParentsAndItsThreeSubfolders) {
    TempDir dir;
    const std::string folder = dir.Path() + "/share/spoolix/deleted";
    // The slash at the end has to be gone from Folder(), so that paths built from it hold no
    // double slash.
    CMaildir maildir(folder + "/");
    std::string failure;
    ASSERT_TRUE(maildir.Prepare(&failure)) << SjisToUtf8(failure);
    EXPECT_EQ(maildir.Folder(), folder);
    for (const char* sub : {"cur", "new", "tmp"}) {
        struct stat info {};
        ASSERT_EQ(::stat((folder + "/" + sub).c_str(), &info), 0) << sub;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file type bits; 0700 leaves group and others without any access.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << sub << ": mail is private";
    }
    EXPECT_TRUE(maildir.Prepare(&failure)) << "a folder that is there is used as it is";
}

TEST(Maildir, PrepareSaysWhyAFolderCannotBeUsed) {
    TempDir dir;
    std::ofstream(dir.Path() + "/file") << "not a folder";
    const std::string readOnly = dir.Path() + "/read-only";
    // The three subfolders exist already, so creating them cannot be what fails. With 0500, tmp/
    // can be listed and entered but not written to, and that has to be the reason given.
    fs::create_directories(readOnly + "/tmp");
    fs::create_directories(readOnly + "/new");
    fs::create_directories(readOnly + "/cur");
    ::chmod((readOnly + "/tmp").c_str(), 0500);
    struct Row {
        const char* name;
        std::string folder;
        std::string words;
    };
    std::vector<Row> rows = {
        {"below a file", dir.Path() + "/file/deleted", "を作成できません (Not a directory)"},
        {"a file where the folder should be", dir.Path() + "/file", "を作成できません"},
    };
    // Permissions hold for every user but root.
    if (::geteuid() != 0) rows.push_back({"tmp/ not writable", readOnly, "に書き込めません"});
    for (const Row& row : rows) {
        std::string failure;
        EXPECT_FALSE(CMaildir(row.folder).Prepare(&failure)) << row.name;
        EXPECT_NE(SjisToUtf8(failure).find(row.words), std::string::npos)
            << row.name << ": " << SjisToUtf8(failure);
    }
}

// What a delivery stores: each CR LF as LF, every other byte as it came,
// however the bytes were cut into pieces.
TEST(MaildirDelivery, StoresEachCrLfAsLfWhereverTheBytesAreCut) {
    // The 46 bytes hold four CR LF pairs, so 42 bytes are stored. In CR CR LF the first CR stays
    // and the pair after it becomes LF. The CR at the very end has no LF after it and still has to
    // be in the file once Finish() has run.
    const std::string wire = "Subject: a\r\n\r\nline\r\na lone CR\rhere\nlone LF\r\r\n\r";
    const std::string stored = "Subject: a\n\nline\na lone CR\rhere\nlone LF\r\n\r";
    TempDir dir;
    CMaildir maildir(dir.Path());
    std::string failure;
    ASSERT_TRUE(maildir.Prepare(&failure));
    std::set<std::string> names;
    // Cuts 0 and 46 give one empty piece, which Write() has to accept. Cut 11 falls between the
    // first CR and its LF, so the pair has to be recognised across two calls.
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        CMaildirDelivery delivery(maildir);
        EXPECT_TRUE(delivery.Write(wire.substr(0, cut)));
        EXPECT_TRUE(delivery.Write(wire.substr(cut)));
        // Counts the bytes as they came in, 46, not the 42 that are stored.
        EXPECT_EQ(delivery.Octets(), wire.size());
        ASSERT_TRUE(delivery.Finish()) << SjisToUtf8(delivery.Failure());
        ASSERT_TRUE(delivery.Deliver(true)) << SjisToUtf8(delivery.Failure());
        EXPECT_EQ(FileContents(delivery.Path()), stored) << "cut at " << cut;
        const std::string name = fs::path(delivery.Path()).filename().string();
        // In a Maildir a colon sets off the flags at the end of a file name, so the name itself
        // must not contain one.
        EXPECT_EQ(name.find_first_of(":/"), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), wire.size() + 1) << "every delivery has a name of its own";
    EXPECT_TRUE(FilesIn(dir.Path() + "/tmp").empty());
    EXPECT_EQ(FilesIn(dir.Path() + "/new").size(), wire.size() + 1);
}

// The data reaches the disk before the file is moved into new/, and new/
// after that: only then is the copy durable.
TEST(MaildirDelivery, SyncsTheFileBeforeTheMoveAndTheFolderAfterIt) {
    TempDir dir;
    CheckedFiles files;
    CMaildir maildir(dir.Path(), files);
    std::string failure;
    ASSERT_TRUE(maildir.Prepare(&failure));
    CMaildirDelivery delivery(maildir);
    // Read before Deliver(), because after the move Path() names the file in new/.
    const std::string staged = delivery.Path();
    delivery.Write(std::string(200000, 'x'));
    ASSERT_TRUE(delivery.Finish());
    EXPECT_FALSE(files.IsDurable(staged)) << "still in tmp/";
    ASSERT_TRUE(delivery.Deliver(true));
    EXPECT_TRUE(files.IsDurable(delivery.Path()));
    std::vector<std::string> log = files.Log();
    // Cuts off what Prepare() logged. Had the staged file not been opened, find() would give
    // end(), the log would be emptied and the comparison would fail.
    log.erase(log.begin(), std::find(log.begin(), log.end(), "open " + staged));
    EXPECT_EQ(log, (std::vector<std::string>{"open " + staged, "write " + staged, "fsync " + staged,
                                             "close " + staged,
                                             "rename " + staged + " " + delivery.Path(),
                                             "fsync-folder " + dir.Path() + "/new"}));
}

// A failed call at any step: the delivery says what failed with the
// system's words, and leaves nothing in tmp/ or new/.
TEST(MaildirDelivery, AFailedCallLeavesNothingBehind) {
    struct Row {
        Call call;
        int error;
        const char* words;
    };
    const Row rows[] = {
        {Call::Open, EACCES, "ファイルを作成できません (Permission denied)"},
        {Call::Write, ENOSPC, "書き込めません (No space left on device)"},
        {Call::Fsync, EIO, "ディスクに書き出せません (Input/output error)"},
        {Call::Close, EIO, "ファイルを閉じられません"},
        {Call::Rename, EXDEV, "移せません"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        CheckedFiles files;
        CMaildir maildir(dir.Path(), files);
        std::string failure;
        ASSERT_TRUE(maildir.Prepare(&failure));
        // Set after Prepare(), so that the fault meets a call of the delivery and not one made
        // while setting up the folder.
        files.FailAt(row.call, 0, row.error);
        {
            // The inner block destroys the delivery before tmp/ and new/ are listed, so whatever
            // its destructor cleans up is already gone by then.
            CMaildirDelivery delivery(maildir);
            // The result is ignored here: a failure up to this point has to be remembered and come
            // out of Finish() or Deliver().
            delivery.Write(std::string(100000, 'y'));
            const bool kept = delivery.Finish() && delivery.Deliver(true);
            EXPECT_FALSE(kept) << row.words;
            EXPECT_NE(SjisToUtf8(delivery.Failure()).find(row.words), std::string::npos)
                << SjisToUtf8(delivery.Failure());
        }
        EXPECT_TRUE(FilesIn(dir.Path() + "/tmp").empty()) << row.words;
        EXPECT_TRUE(FilesIn(dir.Path() + "/new").empty()) << row.words;
    }
}

// A failed sync of new/ after the move: the copy is there but not known to
// be on the disk, and the delivery says so.
TEST(MaildirDelivery, AFailedSyncOfTheFolderIsAFailure) {
    TempDir dir;
    CheckedFiles files;
    CMaildir maildir(dir.Path(), files);
    std::string failure;
    ASSERT_TRUE(maildir.Prepare(&failure));
    files.FailAt(Call::SyncFolder, 0, EIO);
    CMaildirDelivery delivery(maildir);
    delivery.Write("x\r\n");
    ASSERT_TRUE(delivery.Finish());
    EXPECT_FALSE(delivery.Deliver(true));
    EXPECT_NE(SjisToUtf8(delivery.Failure()).find("フォルダーをディスクに書き出せません"),
              std::string::npos);
    EXPECT_FALSE(files.IsDurable(delivery.Path()));
    // The move is not undone. Since deliveries get names of their own, a caller that tries again
    // adds a second copy instead of replacing this one.
    EXPECT_EQ(FilesIn(dir.Path() + "/new").size(), 1u);
}

}  // namespace
