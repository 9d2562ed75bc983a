// The document against a real POP3 server: a private Dovecot.
#include <gtest/gtest.h>

#include "mail/CodePage.h"
#include "mail/HeaderText.h"
#include "mailbox/DocFixture.h"
#include "mailbox/SpoolixDoc.h"
#include "support/Dovecot.h"
#include "support/FakeUi.h"
#include "support/ScopedEnv.h"

namespace {

std::string Mail(const std::string& id, const std::string& subject, const std::string& extra = "") {
    return "Message-ID: <" + id +
           "@dovecot.test>\r\n"
           "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@example.jp>\r\n"
           "To: alice@example.jp\r\n"
           "Date: Tue, 1 Dec 2026 09:00:00 +0900\r\n"
           "Subject: " +
           subject + "\r\n" + extra +
           "\r\n"
           "本文の一行目\r\n"
           "..a line that starts with a dot\r\n";
}

class DocWithDovecot : public DovecotTest {
protected:
    void SetUp() override {
        DovecotTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        settings.m_strServer = m_dovecot.Address();
        settings.m_strUser = m_dovecot.User();
        settings.m_strPassword = m_dovecot.Password();
        settings.m_nTimeout = 10;
        doc.OnNewDocument();
    }

    void List() {
        doc.ConnectToServer(false);
        ASSERT_TRUE(doc.m_bConnected) << (ui.boxes.empty() ? "" : SjisToUtf8(ui.boxes[0].text));
        ui = FakeUi();
    }

    // The technical text of box i, after its opening sentence.
    std::string Box(size_t i) const {
        const std::string text = SjisToUtf8(ui.boxes.at(i).text);
        return text.substr(text.find("\r\n\r\n") + 4);
    }

    CSettings settings;
    FakeUi ui;
    CSpoolixDoc doc{settings, ui};
};

TEST_F(DocWithDovecot, ListsJapaneseAndUtf8SubjectsAndTheReadState) {
    m_dovecot.AddMessage(Mail("a", "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?="));
    m_dovecot.AddMessage(Mail("b", "=?UTF-8?B?44GT44KT44Gr44Gh44Gv?=", "Status: RO\r\n"));
    m_dovecot.AddMessage(Mail("c", "plain ASCII"));
    List();

    ASSERT_EQ(doc.GetMailCount(), 3);
    EXPECT_EQ(SjisToUtf8(DecodeHeaderText(doc.GetMail(0)->m_strSubject)), "日本語");
    EXPECT_EQ(SjisToUtf8(DecodeHeaderText(doc.GetMail(1)->m_strSubject)), "こんにちは");
    EXPECT_EQ(doc.GetMail(2)->m_strSubject, "plain ASCII");
    EXPECT_EQ(SjisToUtf8(FormatSender(DecodeHeaderText(doc.GetMail(0)->m_strFrom))),
              "山田 太郎  <taro@example.jp>");
    EXPECT_FALSE(doc.GetMail(0)->m_bRead);
    EXPECT_TRUE(doc.GetMail(1)->m_bRead);
    EXPECT_TRUE(doc.m_bHasRead);
    // The message's own body lines: the server's stuffing dot is removed.
    EXPECT_EQ(doc.GetMail(0)->m_strBody, "本文の一行目\r\n..a line that starts with a dot\r\n");
    EXPECT_GT(doc.GetMail(0)->m_nSize, 200);
}

TEST_F(DocWithDovecot, DeletesTheMarkedMessagesFromTheMaildir) {
    for (const char* id : {"1", "2", "3", "4"}) m_dovecot.AddMessage(Mail(id, id));
    List();
    doc.MarkForDeletion(1);
    doc.MarkForDeletion(3);
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0, 2}));
    ASSERT_EQ(doc.GetMailCount(), 2);
    EXPECT_EQ(doc.GetMail(0)->m_strMessageId, "<1@dovecot.test>");
    EXPECT_EQ(doc.GetMail(1)->m_strMessageId, "<3@dovecot.test>");
}

TEST_F(DocWithDovecot, DeleteReadMailsRemovesOnlyReadMessages) {
    m_dovecot.AddMessage(Mail("1", "read", "Status: RO\r\n"));
    m_dovecot.AddMessage(Mail("2", "unread"));
    List();
    doc.OnEditDeleteRead();
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{1}));
    EXPECT_FALSE(doc.m_bHasRead);
}

// Another client deletes message 1 and a new message arrives: every number
// now names the message after it, but the marked messages are found by
// their ids, deleted, and the table takes the server's numbers.
TEST_F(DocWithDovecot, MarkedMessagesAreFoundByIdAfterAnotherClientsDeletion) {
    for (const char* id : {"1", "2", "3", "4"}) m_dovecot.AddMessage(Mail(id, id));
    List();
    doc.MarkForDeletion(1);
    doc.MarkForDeletion(2);
    ASSERT_TRUE(m_dovecot.RemoveMessage(0));
    m_dovecot.AddMessage(Mail("new", "new"));

    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_TRUE(ui.boxes.empty()) << Box(0);
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{3, 4}));
    ASSERT_EQ(doc.GetMailCount(), 1);
    EXPECT_EQ(doc.GetMail(0)->m_strMessageId, "<4@dovecot.test>");
    EXPECT_EQ(doc.GetMail(0)->m_nNumber, 1);
    EXPECT_EQ(SjisToUtf8(ui.statusTexts.back()),
              "新しいメールが1個届いています (一覧には、メールをチェックすると出ます)");
}

// Two messages without Message-ID that agree in Subject, From, To and Date
// (alert mail sent in the same second), and a second client deletes one of
// them before the deletion.
std::string Twin(const std::string& body) {
    return "From: alert@example.jp\r\n"
           "To: alice@example.jp\r\n"
           "Date: Tue, 1 Dec 2026 09:00:00 +0900\r\n"
           "Subject: disk full\r\n"
           "\r\n" +
           body + "\r\n";
}

struct TwinCase {
    const char* name;
    int removedByOther;     // the id the second client deletes
    std::vector<int> left;  // ids in the maildir afterwards
    bool box;
};

TEST_F(DocWithDovecot, TwinsAreNeverTakenForEachOther) {
    const TwinCase cases[] = {
        {"the other twin deleted: the marked one goes", 1, {0, 3}, false},
        {"the marked one deleted: its twin stays", 2, {0, 1, 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dovecot dovecot;
        SPOOLIX_START_DOVECOT_OR_SKIP(dovecot);
        dovecot.AddMessage(Mail("a", "a"));
        dovecot.AddMessage(Twin("sda1 at 100%"));
        dovecot.AddMessage(Twin("sdb1 at 100%"));
        dovecot.AddMessage(Mail("b", "b"));
        settings.m_strServer = dovecot.Address();
        doc.OnFileDisconnect();
        List();
        doc.MarkForDeletion(2);
        ASSERT_TRUE(dovecot.RemoveMessage(c.removedByOther));

        EXPECT_EQ(doc.DeleteMarkedMail(), !c.box);
        EXPECT_EQ(dovecot.RemainingIds(), c.left);
        if (c.box) {
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(Box(0), " 3番のメールはサーバーにもうありません (他で削除されました)\r\n");
        }
        // The table is the server's mailbox: the twin that is left, if any,
        // with its own body.
        ASSERT_EQ(doc.GetMailCount(), static_cast<int>(c.left.size()));
        if (c.box) {
            EXPECT_EQ(doc.GetMail(1)->m_strBody, "sda1 at 100%\r\n");
        }
        ui = FakeUi();
    }
}

// A mailbox on read-only storage: Dovecot accepts DELE and QUIT and keeps
// the files. The check after QUIT sees the ids still there and says so.
TEST_F(DocWithDovecot, MessagesTheServerDidNotRemoveAreReported) {
    for (const char* id : {"1", "2", "3"}) m_dovecot.AddMessage(Mail(id, id));
    List();
    ASSERT_TRUE(m_dovecot.SetMessagesWritable(false));
    doc.MarkForDeletion(0);
    doc.MarkForDeletion(2);

    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_TRUE(m_dovecot.SetMessagesWritable(true));
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(Box(0).find(" 3番のメールをサーバーが削除しませんでした\r\n"
                          " 1番のメールをサーバーが削除しませんでした\r\n"),
              std::string::npos)
        << Box(0);
    EXPECT_EQ(doc.GetMailCount(), 3) << "every row stays";
}

TEST_F(DocWithDovecot, TenThousandMessagesListPipelinedAsOneCommandAtATime) {
    // Dovecot offers PIPELINING: the document pipelines unless told not to.
    for (int i = 0; i < 10000; ++i) {
        m_dovecot.AddMessage(Mail(std::to_string(i), "message " + std::to_string(i),
                                  i % 7 == 0 ? "Status: RO\r\n" : ""));
    }
    List();
    const std::vector<std::string> pipelined = TableRecords(doc);
    ASSERT_EQ(pipelined.size(), 10000u);
    doc.OnFileDisconnect();
    {
        ScopedEnv off("SPOOLIX_PIPELINING", "0");
        List();
    }
    EXPECT_TRUE(TableRecords(doc) == pipelined) << "the tables differ";
    EXPECT_EQ(doc.GetMail(9999)->m_strMessageId, "<9999@dovecot.test>");
}

}  // namespace
