// Saving one message and fetching one whole: RETR streamed, the message
// found and checked as a deletion finds and checks it, the server and the
// list unchanged.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "mail/CodePage.h"
#include "mailbox/DocFixture.h"
#include "mailbox/SavedMessage.h"
#include "mailbox/WholeMessage.h"
#include "support/FakeMaildrop.h"
#include "support/FileContents.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Fault = FakePop3Server::Fault;

// A message whose body has lines that begin with dots, the empty line
// between them included, and a line longer than any buffer past the lines
// a listing fetches.
std::string Dotted(int id) {
    // On the wire POP3 puts another dot before each of these lines. The third one would otherwise
    // look like the end of the reply, so a mistake in undoing this cuts the message short or
    // leaves dots too many.
    std::string body = ".dot\r\n..two dots\r\n.\r\n";
    for (int i = 0; i < 12; ++i) body += "line " + std::to_string(i) + "\r\n";
    body += std::string(120000, 'x') + "\r\n";
    return Message(id, "dotted " + std::to_string(id), "", body);
}

// Local time is Tokyo's for the life of the object.
class TokyoTime {
public:
    // The C library keeps the zone it has read, so tzset() is needed after the variable changes.
    TokyoTime() : m_zone(std::in_place, "TZ", "Asia/Tokyo") { ::tzset(); }
    ~TokyoTime() {
        // Ends the ScopedEnv before tzset() runs again. Left to the normal destruction of members,
        // it would end after this body, and the library would keep Tokyo's zone for later tests.
        m_zone.reset();
        ::tzset();
    }

private:
    std::optional<ScopedEnv> m_zone;
};

class SaveAndWhole : public DocFixture {
protected:
    // List() uses up the first connection, so a save or a fetch is connection 1 in the checks, and
    // a connection count of 1 means that nothing was sent since. Document indexes start at 0 and
    // server numbers at 1: index 1 is message 2.
    void SetUp() override {
        DocFixture::SetUp();
        mailbox = {Message(1, "one"), Dotted(2), Message(3, "three")};
        server.UseMailbox(mailbox);
        List();
        path = dir.Path() + "/saved.eml";
    }

    // Sorted because directory_iterator gives no fixed order. Hidden files are included, so a
    // temporary file left beside the saved one would show up.
    std::vector<std::string> FilesIn() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> mailbox;
    TempDir dir;
    std::string path;
};

TEST_F(SaveAndWhole, SavesTheMessageByteForByteAndChangesNothingOnTheServer) {
    // The suggested name holds the local time, so the zone has to be fixed for the prompt below to
    // match.
    const TokyoTime tokyo;
    ui.savePathAnswers = {path};
    ASSERT_TRUE(doc.SaveMail(1));
    EXPECT_EQ(FileContents(path), FakeMaildrop::WireText(mailbox[1]))
        << "as the server holds it: CR LF, the stuffing undone";
    ASSERT_EQ(ui.savePathPrompts.size(), 1u);
    EXPECT_EQ(ui.savePathPrompts[0], "2026-12-01 1000 dotted 2.eml");
    // Found by its id, fetched whole, and left without QUIT.
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 2", "RETR 2"}));
    // In POP3 deletions take effect at QUIT, so a session that just hangs up cannot remove
    // anything. The wait is needed because the server notices the hang-up in its own time.
    EXPECT_TRUE(server.WaitForHangUp(1));
    EXPECT_EQ(server.Messages(), mailbox);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(StatusTexts().back(), "メールを保存しました: " + path);
    EXPECT_EQ(FilesIn(), (std::vector<std::string>{"saved.eml"})) << "nothing else written";
    EXPECT_TRUE(list.hints.empty()) << "the list stays as it is";
    EXPECT_EQ(ui.progress.first, ui.progress.second);
}

// Another client deleted message 1: the id finds the message at number 1.
TEST_F(SaveAndWhole, TheIdFindsTheMessageWhereverItIsNow) {
    server.SetMessages({mailbox[1], mailbox[2]});
    ui.savePathAnswers = {path};
    // Index 2 was number 3 when listed. With the first message gone it is number 2, hence LIST 2
    // and RETR 2 below; using the old number would miss it.
    ASSERT_TRUE(doc.SaveMail(2));
    EXPECT_EQ(FileContents(path), FakeMaildrop::WireText(mailbox[2]));
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 2", "RETR 2"}));
}

// What makes a save fail, and the box that says so ("" for a stop).
struct SaveFailure {
    const char* name;
    std::function<void(FakePop3Server&, CSpoolixDoc&)> arrange;
    const char* box;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SaveFailure. Without it a failing case would be printed as raw bytes.
void PrintTo(const SaveFailure& failure, std::ostream* out) { *out << failure.name; }

const SaveFailure kSaveFailures[] = {
    {"ChangedSinceTheListing",
     [](FakePop3Server& server, CSpoolixDoc&) {
         // Changes just the text of the entry, so the message is still found and it is the
         // comparison with the listing that has to stop the save.
         server.SetEntriesHook([](int, std::vector<FakePop3Server::Entry>& entries) {
             entries[1].text = Message(2, "edited");
         });
     },
     "メールを保存しませんでした。\r\n\r\nこのメールは一覧を取得した時と内容が違います。"
     "最新の状態に更新してから、やり直してください。"},
    {"Gone",
     [](FakePop3Server& server, CSpoolixDoc&) {
         server.SetEntriesHook([](int, std::vector<FakePop3Server::Entry>& entries) {
             entries.erase(entries.begin() + 1);
         });
     },
     "メールを保存しませんでした。\r\n\r\nこのメールはサーバー上で見つかりません "
     "(他で削除されたか、サーバーがIDを変えました)。"},
    {"RetrRefused",
     [](FakePop3Server& server, CSpoolixDoc&) { server.InjectFault(-1, "RETR", Fault::Negative); },
     "メールを保存しませんでした。\r\n\r\nサーバーがメールの受信(RETR)を拒否しました: "
     "-ERR injected failure"},
    {"CutInTheMiddle",
     [](FakePop3Server& server, CSpoolixDoc&) {
         server.InjectFault(-1, "RETR", Fault::CutMidReply);
     },
     "メールを受信できませんでした。サーバーのメールは変わっていません。\r\n\r\n"
     "ReadHeaderLine error"},
    {"Stopped",
     [](FakePop3Server& server, CSpoolixDoc& doc) {
         // The cancel comes from the server's side at the moment RETR arrives. The stall then
         // withholds the reply, so the save can end through the cancel but not by finishing first.
         server.SetFaultHook([&doc](int, const std::string& command) {
             if (command.rfind("RETR", 0) != 0) return Fault::None;
             doc.CancelPass();
             return Fault::Stall;
         });
     },
     ""},
};

class SaveFailures : public SaveAndWhole, public testing::WithParamInterface<SaveFailure> {};

// What went wrong is said, the file chosen is left as it was, and nothing
// half written stays beside it.
TEST_P(SaveFailures, LeaveTheFileAsItWas) {
    std::ofstream(path, std::ios::binary) << "what was there";
    // Arranged after SetUp() has listed the mailbox, so the listing is sound and the trouble meets
    // the save.
    GetParam().arrange(server, doc);
    ui.savePathAnswers = {path};
    EXPECT_FALSE(doc.SaveMail(1));
    // A stop is the user's own wish, so it is told in the status line and not in a box.
    if (*GetParam().box) {
        ASSERT_EQ(BoxTexts().size(), 1u);
        EXPECT_EQ(BoxTexts()[0], GetParam().box);
    } else {
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_EQ(StatusTexts().back(), "メールの保存を中止しました");
    }
    EXPECT_EQ(FileContents(path), "what was there");
    EXPECT_EQ(FilesIn(), (std::vector<std::string>{"saved.eml"}));
}

INSTANTIATE_TEST_SUITE_P(Causes, SaveFailures, testing::ValuesIn(kSaveFailures),
                         [](const testing::TestParamInfo<SaveFailure>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and wants them unique, which is why the causes are named without
                             // spaces.
                             return std::string(info.param.name);
                         });

TEST_F(SaveAndWhole, NoFileChosenNoConversation) {
    // No value stands for a dialog closed without a choice. The path is asked for before
    // connecting, so the count stays at the one connection made by the listing.
    ui.savePathAnswers = {std::nullopt};
    EXPECT_FALSE(doc.SaveMail(0));
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(SuggestedFileName, FromTheDateAndTheSubject) {
    const TokyoTime tokyo;
    struct Row {
        const char* date;
        const char* subject;
        const char* name;
    };
    // The date is turned into local time: 00:05 +0000 is 09:05 in Tokyo. Characters such as / : *
    // ? become underscores, and dots at both ends are dropped. A date that cannot be read is left
    // out, and with no subject either the name falls back to "message".
    const Row rows[] = {
        {"Tue, 1 Dec 2026 09:05:00 +0900",
         "=?UTF-8?B?5Lya6K2w44Gu5qGI5YaF?=", "2026-12-01 0905 会議の案内.eml"},
        {"Tue, 1 Dec 2026 00:05:00 +0000", "a/b: c*d?", "2026-12-01 0905 a_b_ c_d_.eml"},
        {"not a date", "..hidden.", "hidden.eml"},
        {"", "", "message.eml"},
        {"Tue, 1 Dec 2026 09:05:00 +0900", "", "2026-12-01 0905.eml"},
    };
    for (const Row& row : rows) {
        CMailHeader record(1, 10,
                           {std::string("Date: ") + row.date + "\r\n",
                            std::string("Subject: ") + row.subject + "\r\n"},
                           "");
        EXPECT_EQ(SuggestedFileName(record), row.name) << row.subject;
    }
    // The subject is cut to 200 characters before the extension is added, so the whole name has
    // 204.
    CMailHeader longOne(1, 10, {"Subject: " + std::string(300, 'z') + "\r\n"}, "");
    EXPECT_EQ(SuggestedFileName(longOne), std::string(200, 'z') + ".eml");
}

TEST_F(SaveAndWhole, FetchesTheWholeMessageAsARecordToRead) {
    std::unique_ptr<CMailHeader> whole = doc.FetchWholeMail(1);
    ASSERT_TRUE(whole);
    const std::string wire = FakeMaildrop::WireText(mailbox[1]);
    // Points at the empty line between header and body. For "A: 1\r\n\r\nhi" find() gives 4 and
    // gap is 6: the header keeps its last CR LF, the body starts at 8, and the empty line belongs
    // to neither.
    const size_t gap = wire.find("\r\n\r\n") + 2;
    EXPECT_EQ(whole->m_strHeader, wire.substr(0, gap));
    EXPECT_EQ(whole->m_strBody, wire.substr(gap + 2));
    EXPECT_EQ(doc.GetMail(1)->m_strBody.size() < whole->m_strBody.size(), true)
        << "the table keeps the record as listed";
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 2", "RETR 2"}));
    EXPECT_EQ(server.Messages(), mailbox);
}

// Above 10 MB the user is asked first; a message too large to show is
// refused with the advice to save it. Neither talks to the server unasked.
TEST_F(SaveAndWhole, ALargeMessageIsAskedAboutFirst) {
    // The question rests on the size in the table, so changing that is enough and no message of 12
    // MB is needed. 12 * 1024 * 1024 shown as 12.0 shows that a MB is 1024 * 1024 bytes here.
    doc.GetMail(0)->m_nSize = 12 * 1024 * 1024;
    ui.boxAnswers = {IDCANCEL};
    EXPECT_FALSE(doc.FetchWholeMail(0));
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0], "このメールは 12.0 MB あります。全文を受信しますか?");
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OKCANCEL | MB_ICONQUESTION));
    doc.GetMail(0)->m_nSize = 300 * 1024 * 1024;
    EXPECT_FALSE(doc.FetchWholeMail(0));
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_NE(BoxTexts()[1].find("大きすぎて表示できません"), std::string::npos);
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(WholeMessage, IsNotBelievedBeyondListsSize) {
    CWholeMessage whole;
    whole.Begin(1, 10);
    whole.Data("0123456789");
    // The first piece already fills the 10 bytes announced; these 4 make 14, so Record() gives no
    // record and names the size from LIST.
    whole.Data("more");
    std::string failure;
    EXPECT_FALSE(whole.Record(&failure));
    EXPECT_EQ(SjisToUtf8(failure), "受け取った大きさがLISTの 10 バイトと違います");
}

}  // namespace
