// 続きを取得: more body lines of the message in the preview, in a short
// conversation of their own, kept beside the record; the record and the
// server stay as they were.
#include <gtest/gtest.h>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "mail/ReadableMail.h"
#include "mailbox/DocFixture.h"
#include "mailbox/MoreLinesPass.h"

namespace {

using Fault = FakePop3Server::Fault;

// A message whose MIME structure comes first: an image of attachmentLines
// lines of base64, then the text, 20 lines.
std::string StructureFirst(int id, int attachmentLines) {
    std::string body =
        "This is a multi-part message in MIME format.\r\n\r\n--b\r\n"
        "Content-Type: image/png; name=a.png\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < attachmentLines; ++i) body += std::string(76, 'A') + "\r\n";
    body += "--b\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
    // The numbers let a test look for the first and the last text line, which shows that the text
    // arrived whole and not just in part.
    for (int i = 1; i <= 20; ++i) body += "本文 " + std::to_string(i) + " 行目\r\n";
    body += "--b--\r\n";
    return Message(id, "structure first",
                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n", body);
}

// The listing made by ListAndShow is connection 0 of the server, so the fetch that a test runs
// afterwards is connection 1. That is the number the tests pass to AfterLogin, Commands and
// InjectFault.
class MoreLines : public DocFixture {
protected:
    // Lists the mailbox and shows message index + 1 in the preview, body on.
    void ListAndShow(int index) {
        // The listing has to come first, since the preview index refers to a record of the table.
        // The command is also off while the body is hidden, so the flag is set here for the tests
        // that run it.
        List();
        doc.m_bShowBody = true;
        doc.SetPreviewMail(index);
    }
    // Enabled and Run go through the command router with the document as target, so the tests
    // cover the command's routing as well as the fetch.
    bool Enabled() { return CCommandRouter::Update({&doc}, ID_VIEW_FETCH_MORE).m_bEnabled; }
    bool Run() { return CCommandRouter::Dispatch({&doc}, ID_VIEW_FETCH_MORE); }

    // The readable text the preview shows of the record at index.
    std::string Readable(int index, bool* notReached = nullptr) {
        const CMailHeader& record = *doc.GetMail(index);
        // The body and its line count come from the Shown functions, not from the record, so the
        // same call gives the listed lines before a fetch and the fetched ones after it. The last
        // value decides which way to more lines the note offers: Ctrl+L while a fetch is possible,
        // the /L option when it is not.
        CReadableRequest request{true, doc.ShownBodyLines(record), &doc.ShownBody(record),
                                 doc.CanFetchMoreLines(index)};
        return ReadableMailText(record, request, nullptr, notReached);
    }
};

TEST_F(MoreLines, FetchesTheTextBesideTheRecordAndChangesNothingElse) {
    server.UseMailbox({Message(1, "plain"), StructureFirst(2, 2)});
    ListAndShow(1);
    bool notReached = false;
    // The 10 listed lines end at the Content-Type of the text part, so there is structure but no
    // text to show yet.
    const std::string before = Readable(1, &notReached);
    EXPECT_TRUE(notReached);
    EXPECT_NE(before.find("※ 取得した先頭の 10 行は MIME の構造で終わっていて、本文はまだありません。"
                          "続きを取得 (Ctrl+L) で本文まで取得できます"),
              std::string::npos)
        << before;
    // Taken before the fetch, so that the comparison below would notice a change the fetch made to
    // the record.
    const std::vector<std::string> table = TableRecords(doc);
    const std::string firstLine = doc.GetMail(1)->m_strFirstBodyLine;
    ASSERT_TRUE(Enabled());

    ASSERT_TRUE(Run());
    EXPECT_TRUE(ui.boxes.empty());
    // UIDL finds the message's present number, LIST asks for its size, and one TOP is enough
    // because the 32 body lines fit in 40.
    EXPECT_EQ(AfterLogin(1), (std::vector<std::string>{"UIDL", "LIST 2", "TOP 2 40", "QUIT"}));
    const CSpoolixDoc::CFetchedLines* fetched = doc.GetFetchedLines(doc.GetMail(1));
    ASSERT_NE(fetched, nullptr);
    // This is the count asked for, not the count received: the body has 32 lines.
    EXPECT_EQ(fetched->m_nRequestedLines, 40);
    EXPECT_EQ(TableRecords(doc), table) << "the record keeps its listed lines";
    EXPECT_EQ(doc.GetMail(1)->m_strFirstBodyLine, firstLine);
    EXPECT_EQ(doc.GetFetchedLines(doc.GetMail(0)), nullptr);
    // The preview is told with hint -1, while a rebuilt table is announced with hint 0. No record
    // moved, so the rows need no rebuilding.
    EXPECT_EQ(preview.hints, (std::vector<long>{-1}));
    EXPECT_EQ(StatusTexts().back(), "本文を最後まで取得しました");
    EXPECT_EQ(ui.waitDepth, 0);

    const std::string after = Readable(1, &notReached);
    // notReached still holds true from the first call, so this also shows that the flag is written
    // when the text is reached.
    EXPECT_FALSE(notReached);
    EXPECT_NE(after.find("本文 1 行目\n"), std::string::npos) << after;
    EXPECT_NE(after.find("本文 20 行目\n"), std::string::npos) << after;
    EXPECT_FALSE(Enabled()) << "the whole message is there";

    // The deletion still compares what was listed, and deletes the message.
    doc.SetMark(1, true);
    ASSERT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(doc.GetRecordCount(), 1);
}

TEST_F(MoreLines, AsksForTwiceAsManyLinesUntilTheTextComes) {
    server.UseMailbox({StructureFirst(1, 100)});
    ListAndShow(0);
    ASSERT_TRUE(Run());
    EXPECT_EQ(AfterLogin(1),
              (std::vector<std::string>{"UIDL", "LIST 1", "TOP 1 40", "TOP 1 80", "TOP 1 160",
                                        "QUIT"}));
    EXPECT_NE(Readable(0).find("本文 20 行目\n"), std::string::npos);
}

TEST_F(MoreLines, StopsAtTheBoundAndSaysTheTextIsNotThereYet) {
    server.UseMailbox({StructureFirst(1, 1200)});
    ListAndShow(0);
    ASSERT_TRUE(Run());
    EXPECT_EQ(AfterLogin(1),
              (std::vector<std::string>{"UIDL", "LIST 1", "TOP 1 40", "TOP 1 80", "TOP 1 160",
                                        "TOP 1 320", "TOP 1 640", "TOP 1 1000", "QUIT"}));
    EXPECT_EQ(StatusTexts().back(), "本文の先頭 1000 行を取得しました");
    EXPECT_FALSE(Enabled()) << "no more than the bound";
    bool notReached = false;
    const std::string text = Readable(0, &notReached);
    EXPECT_TRUE(notReached);
    EXPECT_NE(text.find("※ 取得した先頭の 1000 行は MIME の構造で終わっていて、本文はまだありません。"
                        "続きは /L オプション"),
              std::string::npos)
        << text;
}

// Another client deleted a message before the one shown: the id finds it at
// its new number. Without ids the listed number holds another message now,
// which is not shown for it.
TEST_F(MoreLines, FindsTheMessageByItsIdAndNeverShowsAnother) {
    for (const bool ids : {true, false}) {
        SCOPED_TRACE(ids ? "with ids" : "without ids");
        FakePop3Server local;
        local.SetUidl(ids);
        // Messages 2 and 3 are built alike, so a fetch of the wrong one would look plausible. The
        // tests below must tell them apart by more than their structure.
        local.UseMailbox({Message(1, "first"), StructureFirst(2, 2), StructureFirst(3, 2)});
        settings.m_strServer = local.Address();
        // Drops the boxes of the round before, since the document and its ui serve both rounds and
        // the boxes are counted below.
        ui = FakeUi();
        ListAndShow(1);
        // Editing the entries keeps the ids of the two messages left, while their numbers fall
        // from 2 and 3 to 1 and 2.
        std::vector<FakePop3Server::Entry> now = local.Entries();
        now.erase(now.begin());  // another client deleted message 1
        local.SetEntries(now);

        ASSERT_TRUE(Run());
        local.Stop();
        const std::vector<std::string> commands = AfterLoginOf(local, 1);
        if (ids) {
            EXPECT_TRUE(ui.boxes.empty());
            EXPECT_EQ(commands, (std::vector<std::string>{"UIDL", "LIST 1", "TOP 1 40", "QUIT"}));
            EXPECT_NE(doc.GetFetchedLines(doc.GetMail(1)), nullptr);
        } else {
            // Without ids the listed number 2 is used as it stands, and it now belongs to message
            // 3. The mismatch is found after TOP has answered, so the lines are read and then
            // dropped.
            EXPECT_EQ(commands, (std::vector<std::string>{"LIST 2", "TOP 2 40", "QUIT"}));
            EXPECT_EQ(doc.GetFetchedLines(doc.GetMail(1)), nullptr);
            ASSERT_EQ(BoxTexts().size(), 1u);
            EXPECT_EQ(BoxTexts()[0],
                      "このメールはサーバー上で一覧を取得した時と変わっているか、なくなっています。"
                      "続きは取得していません。\r\n最新の状態に更新してください。");
        }
        EXPECT_EQ(doc.GetRecordCount(), 3) << "the table is as it was";
    }
}

TEST_F(MoreLines, AFailureIsReportedWithALeadAndKeepsNothing) {
    const struct {
        const char* name;
        const char* command;
        const char* lead;
    } cases[] = {
        {"TOP refused", "TOP", "メールの続きを取得できませんでした。サーバーのメールは変わっていません。"},
        {"login refused", "PASS", "ログインできませんでした。ユーザーIDとパスワードを確認してください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server local;
        local.UseMailbox({StructureFirst(1, 2)});
        settings.m_strServer = local.Address();
        ui = FakeUi();
        ListAndShow(0);
        // The listing on connection 0 must succeed, so the fault is set for connection 1: a cut
        // for TOP, a negative reply for PASS. The std::string makes this a comparison of text; two
        // char pointers would compare addresses.
        local.InjectFault(1, c.command, c.command == std::string("TOP") ? Fault::Cut : Fault::Negative);
        // True means that the command was handled, not that lines were fetched; the failure shows
        // in the box and in the missing lines.
        EXPECT_TRUE(Run());
        EXPECT_EQ(doc.GetFetchedLines(doc.GetMail(0)), nullptr);
        ASSERT_EQ(BoxLeads().size(), 1u);
        EXPECT_EQ(BoxLeads()[0], c.lead);
        EXPECT_EQ(ui.waitDepth, 0);
        EXPECT_TRUE(Enabled()) << "it may be tried again";
    }
}

TEST_F(MoreLines, ACancelKeepsNothingAndSaysSo) {
    server.UseMailbox({StructureFirst(1, 100)});
    ListAndShow(0);
    // The hook cancels at the second TOP, when the reply to TOP 1 40 has already come, and then
    // withholds the reply. The pass can therefore end early only through the cancel.
    server.SetFaultHook([this](int connection, const std::string& command) {
        if (connection != 1 || command != "TOP 1 80") return Fault::None;
        doc.CancelPass();
        return Fault::Stall;
    });
    ASSERT_TRUE(Run());
    // The 40 lines already received are dropped too: a fetch keeps its result when it completes,
    // not step by step.
    EXPECT_EQ(doc.GetFetchedLines(doc.GetMail(0)), nullptr);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(StatusTexts().back(), "続きの取得を中止しました");
    server.Stop();
    const std::vector<std::string> commands = Commands(1);
    // A cancelled conversation is broken off without QUIT, since a reply is still outstanding.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 0);
}

TEST_F(MoreLines, OfferedOnlyWhereItCanAddLines) {
    server.UseMailbox({Message(1, "short"), StructureFirst(2, 2)});
    EXPECT_FALSE(Enabled()) << "not connected";
    ListAndShow(1);
    EXPECT_TRUE(Enabled());
    doc.m_bShowBody = false;
    EXPECT_FALSE(Enabled()) << "the body is not shown";
    doc.m_bShowBody = true;
    doc.SetPreviewMail(0);
    EXPECT_FALSE(Enabled()) << "the whole message was listed";
    doc.SetPreviewMail(-1);
    EXPECT_FALSE(Enabled()) << "nothing in the preview";
    // Called directly, past the router's check, the fetch refuses by itself and opens no
    // connection.
    EXPECT_FALSE(doc.FetchMoreLines(0));
    EXPECT_EQ(server.Received(1).size(), 0u) << "no conversation";
}

// The lines go with their message: a refresh carries them to it, a deletion
// of another message keeps them, and they leave with their record.
TEST_F(MoreLines, FetchedLinesFollowTheirMessage) {
    server.UseMailbox({Message(1, "first"), StructureFirst(2, 2), StructureFirst(3, 2)});
    ListAndShow(2);
    ASSERT_TRUE(Run());
    ASSERT_NE(doc.GetFetchedLines(doc.GetMail(2)), nullptr);

    ASSERT_TRUE(doc.RefreshMail());
    EXPECT_EQ(doc.GetFetchedLines(doc.GetMail(1)), nullptr);
    ASSERT_NE(doc.GetFetchedLines(doc.GetMail(2)), nullptr) << "carried by the refresh";

    doc.SetMark(0, true);
    // Removing the first record moves the fetched message from index 2 to index 1, so the lines
    // must follow the message and not its position.
    ASSERT_TRUE(doc.DeleteMarkedMail());
    ASSERT_EQ(doc.GetRecordCount(), 2);
    ASSERT_NE(doc.GetFetchedLines(doc.GetMail(1)), nullptr) << "kept by the deletion of another";

    doc.SetMark(1, true);
    ASSERT_TRUE(doc.DeleteMarkedMail());
    ASSERT_EQ(doc.GetRecordCount(), 1);
    // The record left is message 2, which was never fetched; lines kept by position could turn up
    // here.
    EXPECT_EQ(doc.GetFetchedLines(doc.GetMail(0)), nullptr);

}

}  // namespace

// A line too long to keep, beyond the lines listed: the fetched lines keep
// its prefix and count it, and the readable view says so.
TEST_F(MoreLines, ALongLineAmongTheFetchedLinesIsKeptCutAndNoted) {
    std::string body =
        "This is a multi-part message in MIME format.\r\n\r\n--b\r\n"
        "Content-Type: text/plain; charset=UTF-8\r\n\r\n";
    for (int i = 0; i < 12; ++i) body += "line\r\n";
    body += std::string(200 * 1024, 'x') + "\r\n--b--\r\n";
    server.UseMailbox({Message(1, "long line later",
                               "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n",
                               body)});
    settings.m_nBodyLines = 5;
    ListAndShow(0);
    EXPECT_EQ(doc.ShownLinesCut(*doc.GetMail(0)), 0);

    ASSERT_TRUE(Run());
    EXPECT_TRUE(ui.boxes.empty());
    const CMailHeader& record = *doc.GetMail(0);
    EXPECT_EQ(doc.ShownLinesCut(record), 1);
    EXPECT_EQ(record.m_nLinesCut, 0) << "the record stays as listed";
    // The line alone has 204800 bytes, so this bound fails if it is kept whole.
    EXPECT_LT(doc.ShownBody(record).size(), 10000u);
    // Built here and not through Readable, because the note about cut lines needs the cut count as
    // a further value.
    CReadableRequest request{true, doc.ShownBodyLines(record), &doc.ShownBody(record), false,
                             doc.ShownLinesCut(record)};
    EXPECT_NE(ReadableMailText(record, request, nullptr).find(SjisToUtf8(LinesCutNote(1))),
              std::string::npos);
}
