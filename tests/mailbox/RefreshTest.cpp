// Listing again while connected (最新の状態に更新).
#include <gtest/gtest.h>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "mailbox/DocFixture.h"

namespace {

// Records where the rebuild after a pass was told each old entry went.
class CarryRecorder : public CView {
public:
    void OnUpdate(CView*, long hint, void*) override {
        // Hint 0 announces a rebuilt table; other updates move no entries and are not recorded.
        if (hint != 0) return;
        const auto* doc = dynamic_cast<const CSpoolixDoc*>(GetDocument());
        const CCarryOver* carry = doc ? doc->GetCarryOver() : nullptr;
        // The carry-over exists just during the rebuild, so it is copied and not kept as a
        // pointer. A missing one is recorded as -99, which matches neither an index nor the -1 of
        // a message that is gone, so a test comparing the map fails.
        carries.push_back(carry ? *carry : CCarryOver{{-99}, false});
    }
    std::vector<CCarryOver> carries;
};

class Refresh : public DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        // Added after the base set-up, so the recorder sees the same updates as the fixture's own
        // views from here on.
        doc.AddView(&carry);
    }
    bool Enabled() { return CCommandRouter::Update({&doc}, ID_FILE_REFRESH).m_bEnabled; }

    CarryRecorder carry;
};

TEST_F(Refresh, ReplacesTheTableAndTellsWhereEveryMessageWent) {
    server.UseMailbox(Messages(4));
    EXPECT_FALSE(Enabled());
    List();
    // The first listing rebuilds the table as well, so its record is cleared and the refresh alone
    // is counted.
    carry.carries.clear();
    ASSERT_TRUE(Enabled());
    // Meanwhile another client deleted message 2 and a new one arrived.
    std::vector<std::string> now = Messages(4);
    now.erase(now.begin() + 1);
    now.push_back(Message(5, "message 5"));
    server.SetMessages(now);

    ASSERT_TRUE(CCommandRouter::Dispatch({&doc}, ID_FILE_REFRESH));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(doc.m_bConnected);
    EXPECT_EQ(doc.GetMailCount(), 4);
    EXPECT_EQ(doc.GetMail(3)->m_strMessageId, "<5@test.example>");
    ASSERT_EQ(carry.carries.size(), 1u);
    // The position is the old index and the value the new one. Messages 1, 2, 3, 4 became 1, 3, 4,
    // 5: the first stays at 0, the second is gone, and the others move up by one. Message 5 has no
    // old index and so no entry here.
    EXPECT_EQ(carry.carries[0].m_newIndexOf, (std::vector<int>{0, -1, 1, 2}));
    EXPECT_TRUE(carry.carries[0].m_bKeepOrder);
    EXPECT_EQ(doc.GetCarryOver(), nullptr) << "only during the rebuild";
    EXPECT_EQ(list.hints, (std::vector<long>{0}));
    // A refresh lists the whole mailbox again, including the three messages it already knew.
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 1", "TOP 1 10", "LIST 2", "TOP 2 10",
                                                    "LIST 3", "TOP 3 10", "LIST 4", "TOP 4 10",
                                                    "QUIT"}));
    EXPECT_EQ(ui.waitDepth, 0);
}

TEST_F(Refresh, AFailureKeepsTheListAndSaysSo) {
    using F = FakePop3Server::Fault;
    const struct {
        const char* command;
        F fault;
        const char* lead;
    } cases[] = {
        {"PASS", F::Negative,
         "ログインできませんでした。ユーザーIDとパスワードを確認してください。一覧は更新前のままで"
         "す。"},
        {"TOP 2", F::Cut,
         "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。一覧は更新前のま"
         "ま"
         "です。"},
    };
    server.UseMailbox(Messages(3));
    List();
    // Connection 0 was the first listing. Each refresh opens a new one, so PASS fails on
    // connection 1 and TOP 2 on connection 2.
    int connection = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ui = FakeUi();
        list.hints.clear();
        server.InjectFault(connection++, c.command, c.fault);
        EXPECT_FALSE(doc.RefreshMail());
        EXPECT_EQ(BoxLeads(), (std::vector<std::string>{c.lead}));
        EXPECT_TRUE(doc.m_bConnected);
        // In the second case message 1 had been read again before the cut, yet the old table
        // stays: a new one takes its place only after a complete pass.
        EXPECT_EQ(doc.GetMailCount(), 3);
        EXPECT_NE(doc.GetMail(2), nullptr);
        EXPECT_TRUE(list.hints.empty()) << "the list stays as it is";
    }
}

TEST_F(Refresh, AnEmptyMailboxEndsTheConnection) {
    server.UseMailbox(Messages(2));
    List();
    carry.carries.clear();
    server.SetMessages({});
    // False here too, but unlike after a failure the old list is not kept: the server answered,
    // and there is nothing left to show.
    EXPECT_FALSE(doc.RefreshMail());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"あなた宛のメールはありません"}));
    EXPECT_FALSE(doc.m_bConnected);
    EXPECT_EQ(doc.GetMailCount(), 0);
    EXPECT_EQ(Utf8(doc.GetTitle()), "未接続");
    ASSERT_EQ(carry.carries.size(), 1u);
    // The views are still told, with both old entries marked as gone.
    EXPECT_EQ(carry.carries[0].m_newIndexOf, (std::vector<int>{-1, -1}));
}

TEST_F(Refresh, DeletionTellsTheRowsWhereTheirMessagesWent) {
    server.UseMailbox(Messages(4));
    List();
    carry.carries.clear();
    doc.MarkForDeletion(1);
    EXPECT_TRUE(doc.DeleteMarkedMail());
    ASSERT_EQ(carry.carries.size(), 1u);
    EXPECT_EQ(carry.carries[0].m_newIndexOf, (std::vector<int>{0, -1, 1, 2}));
    EXPECT_FALSE(carry.carries[0].m_bKeepOrder) << "a deletion starts in number order again";
}

// The cron mail "backup OK" is marked; another client deletes it and
// "backup FAILED" arrives with the same From, To, Date and Subject. Without
// ids only the content tells them apart: the mark is dropped, not moved.
TEST_F(Refresh, MarksGoOnlyToTheSameMessageAndTheDroppedOnesAreCounted) {
    // There is no Message-ID here, so the two mails that share this head differ in their body
    // alone.
    const std::string head =
        "From: cron@example.jp\r\nTo: root@example.jp\r\nDate: Mon, 1 Dec 2026 03:00:00 +0900\r\n"
        "Subject: backup\r\n\r\n";
    for (const bool uidl : {false, true}) {
        SCOPED_TRACE(uidl ? "with ids" : "without ids");
        server.SetUidl(uidl);
        server.SetEntries({{1, Message(1, "keep"), {}}, {2, head + "backup OK\r\n", "f2"}});
        // Ends the connection of the round before, so that List makes a fresh listing with the id
        // setting of this round.
        doc.OnFileDisconnect();
        List();
        doc.SetMark(0, true);
        doc.SetMark(1, true);
        EXPECT_EQ(doc.GetMarkedCount(), 2);
        // The look-alike takes the deleted message's place, and its file
        // name where the server makes ids of those.
        server.SetEntries({{1, Message(1, "keep"), {}}, {3, head + "backup FAILED: disk full\r\n", "f2"}});
        doc.OnFileRefresh();
        EXPECT_TRUE(doc.IsMarked(0)) << "the same message keeps its mark";
        // With ids both mails carry the one made from f2, so an equal id is not enough to move a
        // mark; the content has to agree as well.
        EXPECT_FALSE(doc.IsMarked(1)) << "the look-alike is not marked";
        EXPECT_EQ(doc.GetMarkedCount(), 1);
        EXPECT_EQ(StatusTexts().back(),
                  "一覧を更新しました (2 通)。1 通の削除マークを外しました "
                  "(同じメールがサーバーに見つからないか、見分けられないため)");
        // The next deletion removes only the message still marked.
        EXPECT_TRUE(doc.DeleteMarkedMail());
        ASSERT_EQ(server.Entries().size(), 1u);
        // Had the mark moved to the look-alike, this deletion would have removed it too and left
        // the mailbox empty.
        EXPECT_EQ(server.Entries()[0].id, 3);
    }
}

}  // namespace
