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

    std::string Box(size_t i) const { return SjisToUtf8(ui.boxes.at(i).text); }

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
    // Body lines as the server sent them, dot-stuffing included.
    EXPECT_EQ(doc.GetMail(0)->m_strBody, "本文の一行目\r\n...a line that starts with a dot\r\n");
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

TEST_F(DocWithDovecot, SecondClientDeletingMessageOneMakesEveryMarkFail) {
    for (const char* id : {"1", "2", "3", "4"}) m_dovecot.AddMessage(Mail(id, id));
    List();
    doc.MarkForDeletion(1);
    doc.MarkForDeletion(2);
    // Another client removes message 1 and a new message arrives: the count
    // is the same, but every number now names the message after it.
    ASSERT_TRUE(m_dovecot.RemoveMessage(0));
    m_dovecot.AddMessage(Mail("new", "new"));

    EXPECT_FALSE(doc.DeleteMarkedMail());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(Box(0),
              " 3番のメールが削除できません\r\n"
              " 2番のメールが削除できません\r\n"
              "\r\nスプールの状態が変化した可能性があります\r\n"
              "残りのメールを削除するには、一旦切断して最初からやり直してください");
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(DocWithDovecot, OnlyStillMatchingMessagesAreDeleted) {
    for (const char* id : {"1", "2", "3", "4", "5"}) m_dovecot.AddMessage(Mail(id, id));
    List();
    doc.MarkForDeletion(1);  // message 2 keeps its number
    doc.MarkForDeletion(4);  // number 5 becomes the new message
    ASSERT_TRUE(m_dovecot.RemoveMessage(3));
    m_dovecot.AddMessage(Mail("new", "new"));

    EXPECT_FALSE(doc.DeleteMarkedMail());
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(Box(0).rfind(" 5番のメールが削除できません\r\n", 0), 0u) << Box(0);
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0, 2, 4, 5}));
    ASSERT_EQ(doc.GetMailCount(), 4);
    EXPECT_EQ(doc.GetMail(1)->m_strMessageId, "<3@dovecot.test>");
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
