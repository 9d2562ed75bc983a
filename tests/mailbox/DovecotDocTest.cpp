// The document against a real POP3 server: a private Dovecot.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "mail/CodePage.h"
#include "mail/HeaderText.h"
#include "mail/ReadableMail.h"
#include "mailbox/DocFixture.h"
#include "mailbox/SpoolixDoc.h"
#include "net/Pop3.h"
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

// A body line of 200 KB: the message is listed with the line's first bytes,
// the readable view shows them and says the line was cut, and the message
// can be deleted, for the check sees the same prefix.
TEST_F(DocWithDovecot, AMessageWithA200KbLineIsListedPreviewedAndDeleted) {
    const std::string longLine(200 * 1024, 'x');
    m_dovecot.AddMessage(Mail("1", "short"));
    m_dovecot.AddMessage(Mail("2", "long line", "") + longLine + "\r\nthe end\r\n");
    m_dovecot.AddMessage(Mail("3", "after"));
    settings.m_nBodyLines = 10;
    List();

    ASSERT_EQ(doc.GetMailCount(), 3);
    const CMailHeader* record = doc.GetMail(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_strSubject, "long line");
    EXPECT_EQ(record->m_nLinesCut, 1);
    EXPECT_LT(record->m_strBody.size(), 10000u);
    EXPECT_NE(record->m_strBody.find("xxxxxxxx\r\nthe end\r\n"), std::string::npos);
    EXPECT_GT(record->m_nSize, 200 * 1024);
    const std::string readable = ReadableMailText(*record, true, 10, nullptr);
    EXPECT_NE(readable.find("xxxxxxxx\nthe end\n"), std::string::npos);
    EXPECT_NE(readable.find(SjisToUtf8(LinesCutNote(1))), std::string::npos);

    doc.MarkForDeletion(1);
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_TRUE(ui.boxes.empty()) << (ui.boxes.empty() ? "" : Box(0));
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0, 2}));
    EXPECT_EQ(doc.GetMailCount(), 2);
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
              "2 通のメールを削除しました。新しいメールが1個届いています "
              "(一覧には、メールをチェックすると出ます)");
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
            EXPECT_EQ(SjisToUtf8(ui.statusTexts.back()),
                      "メールは削除されませんでした。1 通は他で削除されていました");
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

namespace {

// A document against a Dovecot of its own settings.
class DeletionWithDovecot : public ::testing::Test {
protected:
    // Starts Dovecot with extra settings and lists count messages.
    bool Start(const std::string& extra, const std::vector<std::string>& messages) {
        Dovecot::Options options;
        options.extra = extra;
        m_dovecot = std::make_unique<Dovecot>(options);
        std::string reason;
        if (!m_dovecot->Start(&reason)) {
            if (DovecotRequired()) ADD_FAILURE() << "Dovecot cannot be started (CI=true): " << reason;
            m_skipReason = reason;
            return false;
        }
        for (const std::string& message : messages) m_dovecot->AddMessage(message);
        settings.m_strServer = m_dovecot->Address();
        settings.m_strUser = m_dovecot->User();
        settings.m_strPassword = m_dovecot->Password();
        settings.m_nTimeout = 5;
        doc.OnNewDocument();
        doc.ConnectToServer(false);
        EXPECT_TRUE(doc.m_bConnected);
        ui = FakeUi();
        return doc.m_bConnected;
    }

    // The text of every box after its opening sentence, and the sentence.
    std::string Details() const {
        std::string text;
        for (const FakeUi::Box& box : ui.boxes) {
            const std::string utf8 = SjisToUtf8(box.text);
            text += utf8.substr(utf8.find("\r\n\r\n") + 4);
        }
        return text;
    }
    std::string Lead() const {
        if (ui.boxes.empty()) return {};
        const std::string utf8 = SjisToUtf8(ui.boxes[0].text);
        return utf8.substr(0, utf8.find("\r\n"));
    }
    // Runs once, the first time a status text of the pass ends with suffix.
    void AtStatus(const std::string& suffix, std::function<void()> action, int occurrence = 1) {
        auto seen = std::make_shared<int>(0);
        ui.onStatus = [=](const std::string& text) {
            if (SjisToUtf8(text).ends_with(suffix) && ++*seen == occurrence) action();
        };
    }

    std::unique_ptr<Dovecot> m_dovecot;
    std::string m_skipReason;
    CSettings settings;
    FakeUi ui;
    CSpoolixDoc doc{settings, ui};
};

#define START_OR_SKIP(extra, messages)                             \
    do {                                                           \
        if (!Start(extra, messages)) {                             \
            if (HasFailure()) return;                              \
            GTEST_SKIP() << "Dovecot cannot be started: " << m_skipReason; \
        }                                                          \
    } while (0)

std::string Cron(const std::string& result) {
    return "From: cron@example.jp\r\nTo: root@example.jp\r\n"
           "Date: Tue, 1 Dec 2026 03:00:00 +0900\r\nSubject: backup\r\n\r\n" +
           result + "\r\n";
}

// pop3_uidl_format = %f: the id is the maildir file name. "backup OK" is
// marked; another client deletes it and "backup FAILED" arrives under the
// same file name, so with the listed id and the same five fields.
TEST_F(DeletionWithDovecot, AFileNameUsedAgainForALookAlikeDeletesNothing) {
    START_OR_SKIP("pop3_uidl_format = %f\n", (std::vector<std::string>{Mail("a", "a"), Cron("backup OK"),
                                                                     Mail("c", "c")}));
    const std::string listedId = doc.GetMail(1)->m_strUniqueId;
    ASSERT_FALSE(listedId.empty());
    doc.MarkForDeletion(1);
    ASSERT_EQ(m_dovecot->ReuseFileName(1, Cron("backup FAILED: disk full")), 1);
    {
        // The server does give the look-alike the listed id.
        CPop3 other;
        other.Connect(m_dovecot->Address(), 5);
        other.Authenticate(m_dovecot->User(), m_dovecot->Password());
        std::vector<CPop3::UidlEntry> ids;
        ASSERT_EQ(other.Uidl(3, &ids), CPop3::UidlAnswer::Ids);
        ASSERT_EQ(ids.size(), 3u);
        EXPECT_EQ(ids[1].id, listedId);
        other.Quit();
    }
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(m_dovecot->RemainingMessages()[1], Cron("backup FAILED: disk full"));
    EXPECT_EQ(m_dovecot->RemainingIds().size(), 3u);
    EXPECT_NE(Details().find(" 2番のメールは一覧を取得した時と内容が違うため削除しませんでした"),
              std::string::npos)
        << Details();
    EXPECT_TRUE(doc.IsMarked(1)) << "the mark stays with the listed message";
}

// A second client deletes marked message 3 while the deletion runs: Dovecot
// answers its TOP "-ERR ... expunged"; the others go, and its row leaves.
TEST_F(DeletionWithDovecot, AMessageASecondClientExpungesDuringThePassSpoilsNothingElse) {
    for (const bool pipelining : {true, false}) {
        SCOPED_TRACE(pipelining ? "pipelined" : "one at a time");
        ScopedEnv mode("SPOOLIX_PIPELINING", pipelining ? "1" : "0");
        START_OR_SKIP("", (std::vector<std::string>{Mail("1", "1"), Mail("2", "2"), Mail("3", "3"),
                                                     Mail("4", "4")}));
        for (int index : {1, 2, 3}) doc.MarkForDeletion(index);
        AtStatus("メールを削除中です (残り3個)", [this] {
            CPop3 other;
            other.Connect(m_dovecot->Address(), 5);
            other.Authenticate(m_dovecot->User(), m_dovecot->Password());
            other.Delete(3);
            other.Quit();
        });
        EXPECT_FALSE(doc.DeleteMarkedMail());
        EXPECT_EQ(m_dovecot->RemainingIds(), (std::vector<int>{0}));
        EXPECT_EQ(Details(), " 3番のメールはサーバーにもうありません (他で削除されました)\r\n");
        EXPECT_EQ(Lead(), "2 通のメールを削除しました。詳しくは次のとおりです。");
        ASSERT_EQ(doc.GetMailCount(), 1);
        EXPECT_EQ(doc.GetMail(0)->m_strMessageId, "<1@dovecot.test>");
    }
}

struct RefusedCheckCase {
    const char* name;
    const char* extra;  // Dovecot settings
    bool readOnly;      // Dovecot accepts DELE and QUIT and keeps the files
    bool lockHolder;    // another session holds the mailbox at the check
};

// The check after QUIT refused: the password changed meanwhile, or
// pop3_lock_session with another session holding the mailbox (Dovecot
// keeps the login waiting for the lock: the check's own deadline, the reply
// time-out, ends it); on read-only storage too, where the message is still
// there. Nothing is settled: the row stays, flagged, and the box never says
// it was deleted.
TEST_F(DeletionWithDovecot, ACheckAfterQuitThatIsRefusedSettlesNothing) {
    const RefusedCheckCase cases[] = {
        {"password changed", "", false, false},
        {"password changed, read-only maildir", "", true, false},
        {"mailbox locked by another session", "pop3_lock_session = yes\n", false, true},
    };
    for (const RefusedCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        START_OR_SKIP(c.extra, (std::vector<std::string>{Mail("1", "1"), Mail("2", "2")}));
        doc.MarkForDeletion(1);
        settings.m_nTimeout = 2;
        if (c.readOnly) {
            ASSERT_TRUE(m_dovecot->SetMessagesWritable(false));
        }
        CPop3 holder;
        AtStatus(" へ接続中です", [&] {
            if (c.lockHolder) {
                holder.Connect(m_dovecot->Address(), 5);
                holder.Authenticate(m_dovecot->User(), m_dovecot->Password());
            } else {
                m_dovecot->SetPassword("changed");
                // Dovecot looks at its passwd-file at most once a second.
                std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            }
        }, 2);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(doc.DeleteMarkedMail());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        holder.Abandon();
        if (c.readOnly) {
            EXPECT_TRUE(m_dovecot->SetMessagesWritable(true));
        }
        EXPECT_EQ(m_dovecot->RemainingIds(),
                  c.readOnly ? (std::vector<int>{0, 1}) : (std::vector<int>{0}));
        EXPECT_EQ(Lead(),
                  "1 通のメールが削除されたかどうか確かめられませんでした。最新の状態に更新して確かめて"
                  "ください。");
        ASSERT_EQ(doc.GetMailCount(), 2) << "the row stays";
        EXPECT_TRUE(doc.GetMail(1)->m_bUnconfirmed);
    }
}

}  // namespace

// 続きを取得 against Dovecot: the text of a message whose structure took the
// lines listed, after another client deleted the message before it; the
// record stays as listed.
TEST_F(DocWithDovecot, FetchesMoreLinesOfTheMessageByItsId) {
    std::string body = "--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < 60; ++i) body += std::string(76, 'A') + "\r\n";
    body += "--b\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nやっと本文です。\r\n--b--\r\n";
    std::string more =
        Mail("more", "more", "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n");
    more = more.substr(0, more.find("\r\n\r\n") + 4) + body;
    m_dovecot.AddMessage(Mail("first", "first"));
    m_dovecot.AddMessage(more);
    List();
    ASSERT_EQ(doc.GetMailCount(), 2);
    const std::string listedBody = doc.GetMail(1)->m_strBody;
    {
        CPop3 other;
        other.Connect(m_dovecot.Address(), 10);
        other.Authenticate(m_dovecot.User(), m_dovecot.Password());
        other.Delete(1);
        other.Quit();
    }
    doc.m_bShowBody = true;
    doc.SetPreviewMail(1);
    ASSERT_TRUE(doc.FetchMoreLines(1)) << (ui.boxes.empty() ? "" : SjisToUtf8(ui.boxes[0].text));
    const CSpoolixDoc::CFetchedLines* fetched = doc.GetFetchedLines(doc.GetMail(1));
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(fetched->m_nRequestedLines, 80);
    EXPECT_NE(fetched->m_strBody.find("やっと本文です。"), std::string::npos);
    EXPECT_EQ(doc.GetMail(1)->m_strBody, listedBody);
    EXPECT_EQ(doc.GetMailCount(), 2) << "the list waits for the next listing";
}
