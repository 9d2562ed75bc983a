// The deletion with copies, one command at a time and pipelined: every
// message deleted has a byte-exact copy in the Maildir, on the disk before
// its DELE went out; a message whose copy could not be made is kept and
// named with the reason; the other decisions of the deletion stay as they
// are.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "mail/CodePage.h"
#include "mailbox/DeletionPlan.h"
#include "mailbox/DocFixture.h"
#include "support/CheckedFiles.h"
#include "support/FakeMaildrop.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Call = CheckedFiles::Call;
using Fault = FakePop3Server::Fault;

// A message as a Maildir keeps what the server sends of it.
std::string Stored(const std::string& text) {
    std::string wire = FakeMaildrop::WireText(text);
    std::string stored;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\r' && i + 1 < wire.size() && wire[i + 1] == '\n') continue;
        stored += wire[i];
    }
    return stored;
}

// Four messages; the second and the fourth have lines that begin with dots
// and, past the lines a listing fetches, a line longer than any buffer.
std::vector<std::string> Mailbox() {
    std::string odd = ".a line that begins with a dot\r\n..and two\r\n.\r\n";
    for (int i = 0; i < 12; ++i) odd += "body line " + std::to_string(i) + "\r\n";
    odd += std::string(150000, 'w') + "\r\nend\r\n";
    return {Message(1, "one"), Message(2, "two", "", odd), Message(3, "three"),
            Message(4, "four", "", "line\r\n" + odd)};
}

class CopiesFixture : public DocFixture {
protected:
    void SetUpWith(bool pipelined) {
        DocFixture::SetUp();
        m_bPipelined = pipelined;
        server.OfferPipelining(pipelined);
        folder = dir.Path() + "/deleted";
        std::string failure;
        ASSERT_TRUE(CMaildir(folder).Prepare(&failure));
        doc.SetFileSystem(files);
        mailbox = Mailbox();
        server.UseMailbox(mailbox);
        List();
        ui.confirmAnswers = {FakeUi::CopyAnswer{true, folder}};
        WatchDeles(1);
    }

    // At every DELE of the connection: is a durable copy of the message
    // there, byte for byte?
    void WatchDeles(int connection) {
        server.SetFaultHook([this, connection](int c, const std::string& command) {
            if (c != connection || command.rfind("DELE ", 0) != 0) return Fault::None;
            const int number = std::atoi(command.c_str() + 5);
            const std::string expected = Stored(mailbox.at(number - 1));
            bool copied = false;
            for (const std::string& file : FilesIn(folder + "/new")) {
                copied |= files.IsDurable(file) && FileContents(file) == expected;
            }
            std::lock_guard lock(deleMutex);
            if (!copied) delesWithoutCopy.push_back(number);
            deles.push_back(number);
            return Fault::None;
        });
    }

    // Marks the messages of the numbers, confirms with copies, deletes.
    void Delete(const std::vector<int>& numbers) {
        for (int number : numbers) doc.SetMark(number - 1, true);
        ASSERT_TRUE(doc.ConfirmDeletion(MarkedIndexes(doc.m_MailArray)));
        doc.DeleteMarkedMail();
        server.SetFaultHook(nullptr);
    }

    std::vector<std::string> Copies() const {
        std::vector<std::string> copies;
        for (const std::string& file : FilesIn(folder + "/new")) copies.push_back(FileContents(file));
        std::sort(copies.begin(), copies.end());
        return copies;
    }
    std::vector<std::string> StoredOf(const std::vector<int>& numbers) const {
        std::vector<std::string> texts;
        for (int number : numbers) texts.push_back(Stored(mailbox[number - 1]));
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    std::vector<std::string> Subjects() const {
        std::vector<std::string> subjects;
        for (const std::string& message : server.Messages()) {
            const size_t at = message.find("Subject: ") + 9;
            subjects.push_back(message.substr(at, message.find("\r\n", at) - at));
        }
        return subjects;
    }
    std::vector<int> Deles() {
        std::lock_guard lock(deleMutex);
        return deles;
    }
    std::vector<int> DelesWithoutCopy() {
        std::lock_guard lock(deleMutex);
        return delesWithoutCopy;
    }

    bool m_bPipelined = false;
    TempDir dir;
    CheckedFiles files;
    std::string folder;
    std::vector<std::string> mailbox;
    std::mutex deleMutex;
    std::vector<int> deles;
    std::vector<int> delesWithoutCopy;
};

class CopiesBeforeDeleting : public CopiesFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override { SetUpWith(GetParam()); }
};

TEST_P(CopiesBeforeDeleting, EveryMessageDeletedHasItsCopyOnTheDiskBeforeItsDele) {
    Delete({2, 4});
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(Deles(), (std::vector<int>{4, 2}));
    EXPECT_TRUE(DelesWithoutCopy().empty());
    EXPECT_EQ(Copies(), StoredOf({2, 4}));
    EXPECT_TRUE(FilesIn(folder + "/tmp").empty());
    // RETR in place of TOP n 1: the record compared is the copy's.
    const std::vector<std::string> expected =
        GetParam() ? std::vector<std::string>{"LIST 4", "RETR 4", "LIST 2", "RETR 2",
                                              "DELE 4", "DELE 2", "QUIT"}
                   : std::vector<std::string>{"LIST 4", "RETR 4", "DELE 4", "LIST 2",
                                              "RETR 2", "DELE 2", "QUIT"};
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), expected));
    EXPECT_EQ(StatusTexts().back(),
              "2 通のメールを削除しました。削除する前のコピーを 2 通、" + folder + " に保存しました");
    // The bar counted the bytes of the two messages.
    const int64_t bytes = mailbox[1].size() + mailbox[3].size();
    EXPECT_EQ(ui.progress, (std::pair<int, int>(bytes, bytes)));
}

// The message checked against the listing is the one copied: one that
// another client changed is neither deleted nor kept as a copy.
TEST_P(CopiesBeforeDeleting, AMessageChangedSinceTheListingIsNeitherDeletedNorCopied) {
    server.SetEntriesHook([](int connection, std::vector<FakePop3Server::Entry>& entries) {
        if (connection == 1) entries[3].text = Message(4, "four, edited");
    });
    Delete({2, 4});
    EXPECT_EQ(Deles(), (std::vector<int>{2}));
    EXPECT_TRUE(DelesWithoutCopy().empty());
    EXPECT_EQ(Copies(), StoredOf({2}));
    EXPECT_TRUE(FilesIn(folder + "/tmp").empty());
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find(" 4番のメールが削除できません"), std::string::npos);
}

// A folder that cannot be used stops the deletion before it starts.
TEST_P(CopiesBeforeDeleting, AFolderThatCannotBeUsedDeletesNothing) {
    std::ofstream(dir.Path() + "/file") << "a file, not a folder";
    ui.confirmAnswers = {FakeUi::CopyAnswer{true, dir.Path() + "/file/deleted"}};
    const int connections = server.ConnectionCount();
    Delete({2});
    EXPECT_EQ(server.ConnectionCount(), connections) << "no conversation";
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxLeads()[0],
              "削除する前のコピーを保存するフォルダーが使えないため、メールは削除していません。"
              "コピーを保存しないか、別のフォルダーを選んでください。");
    EXPECT_NE(BoxDetails()[0].find(dir.Path() + "/file/deleted を作成できません"),
              std::string::npos);
    EXPECT_TRUE(doc.IsMarked(1));
    EXPECT_EQ(server.Messages().size(), 4u);
}

// A connection cut in the middle of a copy: the pass fails before QUIT, so
// the server deletes nothing; the half copy is gone, and the box says which
// copies were written.
TEST_P(CopiesBeforeDeleting, AConnectionCutInTheMiddleOfACopyDeletesNothing) {
    server.InjectFault(1, "RETR 2", Fault::CutMidReply);
    Delete({2, 4});
    EXPECT_EQ(server.Messages().size(), 4u);
    EXPECT_EQ(TableIds().size(), 4u);
    EXPECT_TRUE(doc.IsMarked(1) && doc.IsMarked(3));
    EXPECT_TRUE(FilesIn(folder + "/tmp").empty());
    EXPECT_TRUE(DelesWithoutCopy().empty());
    ASSERT_EQ(BoxTexts().size(), 1u);
    const std::string box = BoxTexts()[0];
    EXPECT_NE(box.find("ReadHeaderLine"), std::string::npos) << box;
    // One at a time message 4 was copied (and got DELE) before RETR 2.
    EXPECT_NE(
        box.find(m_bPipelined ? "削除する前のコピーは1通も保存していません"
                              : "削除する前のコピーを 1 通、" + folder + " に保存しました (4番)"),
        std::string::npos)
        << box;
    EXPECT_EQ(Copies(), m_bPipelined ? std::vector<std::string>{} : StoredOf({4}));
}

// Stopped during the copies: no QUIT, nothing deleted, and the box says
// which copies were written.
TEST_P(CopiesBeforeDeleting, AStopDuringTheCopiesSaysWhichWereWritten) {
    server.SetFaultHook([this](int connection, const std::string& command) {
        if (connection != 1 || command != "RETR 2") return Fault::None;
        doc.CancelPass();
        return Fault::Stall;
    });
    for (int number : {2, 4}) doc.SetMark(number - 1, true);
    ASSERT_TRUE(doc.ConfirmDeletion(MarkedIndexes(doc.m_MailArray)));
    doc.DeleteMarkedMail();
    EXPECT_EQ(server.Messages().size(), 4u);
    EXPECT_TRUE(FilesIn(folder + "/tmp").empty());
    ASSERT_EQ(BoxTexts().size(), 1u);
    const std::string expected =
        "メールの削除を中止しました\r\nサーバーのメールは1通も削除されていません\r\n\r\n" +
        (m_bPipelined ? "削除する前のコピーは1通も保存していません (保存先: " + folder + ")"
                      : "削除する前のコピーを 1 通、" + folder + " に保存しました (4番)");
    EXPECT_EQ(BoxTexts()[0], expected);
}

// What makes a copy fail, and which of messages 4 and 2 (both marked) are
// kept for it, one at a time and pipelined.
struct CopyFailure {
    const char* name;
    std::function<void(FakePop3Server&, CheckedFiles&)> arrange;
    std::vector<int> kept;
    std::vector<int> keptPipelined;
    const char* reason;
};

const CopyFailure kCopyFailures[] = {
    {"RetrRefused",
     [](FakePop3Server& s, CheckedFiles&) { s.InjectFault(1, "RETR 4", Fault::Negative); },
     {4},
     {4},
     "サーバーがRETRを拒否しました: -ERR injected failure"},
    {"DiskFull",
     [](FakePop3Server&, CheckedFiles& f) { f.FailAt(Call::Write, 0, ENOSPC, true); },
     {2, 4},
     {2, 4},
     "書き込めません (No space left on device)"},
    {"CopyNotSynced",
     [](FakePop3Server&, CheckedFiles& f) { f.FailAt(Call::Fsync, 0, EIO); },
     {4},
     {4},
     "ディスクに書き出せません (Input/output error)"},
    {"CopyNotMoved",
     [](FakePop3Server&, CheckedFiles& f) { f.FailAt(Call::Rename, 0, EXDEV); },
     {4},
     {4},
     "移せません (Invalid cross-device link)"},
    // One at a time new/ is synced for each copy; pipelined once for all.
    {"NewNotSynced",
     [](FakePop3Server&, CheckedFiles& f) { f.FailAt(Call::SyncFolder, 0, EIO); },
     {4},
     {2, 4},
     "ディスクに書き出せません (Input/output error)"},
};

void PrintTo(const CopyFailure& failure, std::ostream* out) { *out << failure.name; }

class CopyFailures : public CopiesFixture,
                     public testing::WithParamInterface<std::tuple<bool, CopyFailure>> {
protected:
    void SetUp() override { SetUpWith(std::get<0>(GetParam())); }
};

// No DELE goes for a message without its copy; the message is named with
// the reason, stays listed and marked, and the other one is deleted.
TEST_P(CopyFailures, NoDeleForAMessageWithoutItsCopy) {
    const CopyFailure& failure = std::get<1>(GetParam());
    failure.arrange(server, files);
    Delete({2, 4});
    const std::vector<int>& kept = m_bPipelined ? failure.keptPipelined : failure.kept;
    std::vector<int> deleted;
    std::vector<std::string> keptIds;
    for (int number : {4, 2}) {
        const bool keeps = std::find(kept.begin(), kept.end(), number) != kept.end();
        if (!keeps) deleted.push_back(number);
    }
    for (int number : {2, 4}) {
        if (std::find(kept.begin(), kept.end(), number) != kept.end()) {
            keptIds.push_back("<" + std::to_string(number) + "@test.example>");
        }
    }
    EXPECT_TRUE(DelesWithoutCopy().empty());
    EXPECT_EQ(Deles(), deleted);
    ASSERT_EQ(BoxTexts().size(), 1u);
    const std::string box = BoxTexts()[0];
    for (int number : kept) {
        const size_t line =
            box.find(" " + std::to_string(number) +
                     "番のメールはコピーを保存できなかったため削除しませんでした (");
        ASSERT_NE(line, std::string::npos) << box;
        EXPECT_NE(box.substr(line, box.find("\r\n", line) - line).find(failure.reason),
                  std::string::npos)
            << box;
    }
    std::vector<std::string> marked;
    for (int i = 0; i < doc.GetRecordCount(); ++i) {
        if (doc.IsMarked(i)) marked.push_back(doc.GetMail(i)->m_strMessageId);
    }
    EXPECT_EQ(marked, keptIds) << "kept, listed and still marked";
    EXPECT_EQ(server.Messages().size(), 2 + kept.size());
    EXPECT_TRUE(FilesIn(folder + "/tmp").empty());
}

// A disk that fills up: the copy that does not fit leaves no trace and its
// message stays; the ones that fit are deleted. (A small file system of its
// own where the test may mount one; the file calls' own failures above
// cover the rest.)
TEST(CopiesOnAFullDisk, TheMessageThatDoesNotFitStays) {
    TempDir dir;
    const std::string mount = dir.Path() + "/small";
    fs::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=96k,mode=0700") != 0) {
        GTEST_SKIP() << "no small file system can be mounted here (" << std::strerror(errno) << ")";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount};
    FakePop3Server server;
    // Fetched from the highest number down: 40 KB fit, 70 KB more do not,
    // and once that copy is gone 40 KB fit again.
    server.UseMailbox({Message(1, "a", "", std::string(40000, 'a') + "\r\n"),
                       Message(2, "b", "", std::string(70000, 'b') + "\r\n"),
                       Message(3, "c", "", std::string(40000, 'c') + "\r\n")});
    CSettings settings;
    settings.m_strServer = server.Address();
    settings.m_strUser = "alice";
    settings.m_strPassword = "secret";
    settings.m_nTimeout = 5;
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.OnNewDocument();
    doc.ConnectToServer(false);
    ASSERT_TRUE(doc.m_bConnected);
    for (int i = 0; i < 3; ++i) doc.SetMark(i, true);
    ui.confirmAnswers = {FakeUi::CopyAnswer{true, mount + "/deleted"}};
    ASSERT_TRUE(doc.ConfirmDeletion(MarkedIndexes(doc.m_MailArray)));
    doc.DeleteMarkedMail();
    ASSERT_EQ(server.Messages().size(), 1u);
    EXPECT_NE(server.Messages()[0].find("Subject: b"), std::string::npos);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(SjisToUtf8(ui.boxes[0].text)
                  .find(" 2番のメールはコピーを保存できなかったため削除しませんでした "
                        "(書き込めません (No space left on device))"),
              std::string::npos)
        << SjisToUtf8(ui.boxes[0].text);
    EXPECT_TRUE(FilesIn(mount + "/deleted/tmp").empty());
    EXPECT_EQ(FilesIn(mount + "/deleted/new").size(), 2u);
}

// Copies are off at first, with the default folder; what the user chose
// is what the next confirmation shows.
TEST(CopyChoice, IsOffAtFirstAndLastsForTheRun) {
    CSettings settings;
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    EXPECT_FALSE(doc.GetCopyChoice().m_bKeepCopies);
    EXPECT_EQ(doc.GetCopyChoice().m_strFolder, DefaultCopyFolder());
    ui.confirmAnswers = {FakeUi::CopyAnswer{true, "/elsewhere/copies"}, std::nullopt,
                         FakeUi::CopyAnswer{false, ""}};
    EXPECT_TRUE(doc.ConfirmDeletion({}));
    EXPECT_FALSE(doc.ConfirmDeletion({})) << "a cancel changes nothing";
    EXPECT_TRUE(doc.ConfirmDeletion({}));
    ASSERT_EQ(ui.confirmations.size(), 3u);
    EXPECT_FALSE(ui.confirmations[0].m_bKeepCopies);
    EXPECT_EQ(ui.confirmations[0].m_strFolder, DefaultCopyFolder());
    for (int i : {1, 2}) {
        EXPECT_TRUE(ui.confirmations[i].m_bKeepCopies);
        EXPECT_EQ(ui.confirmations[i].m_strFolder, "/elsewhere/copies");
    }
    EXPECT_FALSE(doc.GetCopyChoice().m_bKeepCopies);
    EXPECT_EQ(doc.GetCopyChoice().m_strFolder, "/elsewhere/copies");
}

INSTANTIATE_TEST_SUITE_P(Modes, CopiesBeforeDeleting, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pipelined" : "OneByOne";
                         });
INSTANTIATE_TEST_SUITE_P(Causes, CopyFailures,
                         testing::Combine(testing::Bool(), testing::ValuesIn(kCopyFailures)),
                         [](const testing::TestParamInfo<std::tuple<bool, CopyFailure>>& info) {
                             return std::string(std::get<1>(info.param).name) +
                                    (std::get<0>(info.param) ? "Pipelined" : "OneByOne");
                         });

}  // namespace
