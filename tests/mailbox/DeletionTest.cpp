// The verified deletion pass and the Delete read mails command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "mailbox/DeletionSummary.h"
#include "mailbox/DocFixture.h"

namespace {

class Deletion : public DocFixture {
protected:
    // Lists a mailbox of count messages and marks the given message numbers.
    void ListAndMark(int count, std::vector<int> marked) {
        server.UseMailbox(Messages(count));
        List();
        for (int number : marked) doc.MarkForDeletion(number - 1);
    }

    // Message-IDs of the messages left on the server.
    std::vector<std::string> ServerIds() const {
        std::vector<std::string> ids;
        for (const std::string& message : server.Messages()) {
            ids.push_back(message.substr(12, message.find('>') - 11));
        }
        return ids;
    }

    static std::vector<std::string> Ids(std::vector<int> numbers) {
        std::vector<std::string> ids;
        for (int n : numbers) ids.push_back("<" + std::to_string(n) + "@test.example>");
        return ids;
    }

    // Lists the mailbox of another server, which the settings then name.
    void ListOn(FakePop3Server& mailbox) {
        settings.m_strServer = mailbox.Address();
        doc.OnFileDisconnect();
        List();
    }

    // The Message-IDs of the marked records, in table order.
    std::vector<std::string> MarkedIds() const {
        std::vector<std::string> ids;
        for (int i = 0; i < doc.GetRecordCount(); ++i) {
            if (doc.IsMarked(i)) ids.push_back(doc.GetMail(i)->m_strMessageId);
        }
        return ids;
    }

    std::vector<std::string> DeletionCommands(int connection) {
        return AfterLogin(Commands(connection));
    }

    void ExpectPassEnd(const std::string& status) {
        EXPECT_EQ(list.hints, (std::vector<long>{0}));
        EXPECT_EQ(preview.hints, (std::vector<long>{0}));
        EXPECT_EQ(StatusTexts().back(), status);
        EXPECT_EQ(ui.waitDepth, 0);
    }
};

const char kSmaller[] =
    "メールスプールが以前より小さくなっています\r\n一旦、切断して最初からやり直してください";
const char kChanged[] =
    "\r\nスプールの状態が変化した可能性があります\r\n"
    "残りのメールを削除するには、一旦切断して最初からやり直してください";

TEST_F(Deletion, MarksTwoAndFourAreDeletedHighestFirst) {
    for (const bool uidl : {true, false}) {
        SCOPED_TRACE(uidl ? "with UIDL" : "without UIDL");
        FakePop3Server mailbox;
        mailbox.SetUidl(uidl);
        mailbox.UseMailbox(Messages(5));
        ListOn(mailbox);
        doc.MarkForDeletion(1);
        doc.MarkForDeletion(3);
        EXPECT_TRUE(doc.DeleteMarkedMail());
        mailbox.Stop();
        // One command at a time: each is fetched again, compared and
        // deleted in turn, from the highest number down.
        EXPECT_EQ(AfterLoginOf(mailbox, 1),
                  Joined(PassOpening(),
                         {"LIST 4", "TOP 4 1", "DELE 4", "LIST 2", "TOP 2 1", "DELE 2", "QUIT"}));
        // With ids, a short conversation confirms the deletions.
        EXPECT_EQ(mailbox.ConnectionCount(), uidl ? 3 : 2);
        if (uidl) {
            EXPECT_EQ(CommandsOf(mailbox, 2), VerificationCommands());
        }
        const auto status = StatusTexts();
        EXPECT_NE(std::find(status.begin(), status.end(), "メールを削除中です (残り2個)"),
                  status.end());
        EXPECT_NE(std::find(status.begin(), status.end(), "メールを削除中です (残り1個)"),
                  status.end());
        EXPECT_EQ(TableIds(), Ids({1, 3, 5}));
        EXPECT_TRUE(ui.boxes.empty());
        ExpectPassEnd("2 通のメールを削除しました");
    }
}

TEST_F(Deletion, NoMarkStillConnectsAndQuits) {
    ListAndMark(3, {});
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"QUIT"}));
    EXPECT_EQ(server.ConnectionCount(), 2) << "nothing to confirm";
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(TableIds(), Ids({1, 2, 3}));
    ExpectPassEnd("メールは削除されませんでした");
}

// Without ids, the numbers of the listing are all there is; a smaller
// mailbox means they no longer hold.
TEST_F(Deletion, SmallerMailboxWithoutIdsDeletesNothing) {
    server.SetUidl(false);
    ListAndMark(5, {5});
    server.SetMessages(Messages(4));
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"QUIT"}));
    EXPECT_EQ(BoxDetails(), (std::vector<std::string>{kSmaller}));
    EXPECT_EQ(
        BoxLeads(),
        (std::vector<std::string>{"マークしたメールは削除されていません。理由は次のとおりです。"}));
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(TableIds(), Ids({1, 2, 3, 4, 5}));
    EXPECT_EQ(MarkedIds(), Ids({5})) << "what was not deleted stays marked";
    ExpectPassEnd("メールは削除されませんでした。1 通は削除せずに残しました");
}

TEST_F(Deletion, NewMailAboveTheTableIsNeverAddressed) {
    ListAndMark(5, {5});
    server.AddMessage(Message(6, "new"));
    server.AddMessage(Message(7, "newer"));
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 5", "TOP 5 1", "DELE 5", "QUIT"}));
    EXPECT_EQ(ServerIds(), Ids({1, 2, 3, 4, 6, 7}));
    EXPECT_EQ(TableIds(), Ids({1, 2, 3, 4})) << "new mail is counted, not listed";
    ExpectPassEnd("1 通のメールを削除しました。新しいメールが2個届いています"
                  " (一覧には、メールをチェックすると出ます)");
}

TEST_F(Deletion, ChangedMessageWithoutIdsIsKeptAndNamed) {
    // Another client deleted message 1 and a new message arrived: STAT still
    // says 5, but number 3 is now the former message 4.
    server.SetUidl(false);
    ListAndMark(5, {3});
    auto messages = Messages(5);
    messages.erase(messages.begin());
    messages.push_back(Message(6, "new"));
    server.SetMessages(messages);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 3", "TOP 3 1", "QUIT"}));
    EXPECT_EQ(BoxDetails(), (std::vector<std::string>{" 3番のメールが削除できません\r\n" +
                                                      std::string(kChanged)}));
    EXPECT_EQ(
        BoxLeads(),
        (std::vector<std::string>{"マークしたメールは削除されていません。理由は次のとおりです。"}));
    EXPECT_EQ(TableIds(), Ids({1, 2, 3, 4, 5}));
    EXPECT_EQ(ServerIds(), Ids({2, 3, 4, 5, 6}));
    EXPECT_EQ(MarkedIds(), Ids({3}));
    ExpectPassEnd("メールは削除されませんでした。1 通は削除せずに残しました");
}

TEST_F(Deletion, TwoFailingRecordsAreNamedInDescendingOrder) {
    server.SetUidl(false);
    ListAndMark(5, {2, 3, 4});
    // Messages 2 and 4 change their subject; 3 stays the same.
    auto messages = Messages(5);
    messages[1] = Message(2, "edited");
    messages[3] = Message(4, "edited");
    server.SetMessages(messages);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(BoxLeads(),
              (std::vector<std::string>{"1 通のメールを削除しました。詳しくは次のとおりです。"}));
    EXPECT_EQ(BoxDetails(), (std::vector<std::string>{" 4番のメールが削除できません\r\n"
                                                      " 2番のメールが削除できません\r\n" +
                                                      std::string(kChanged)}));
    EXPECT_EQ(TableIds(), Ids({1, 2, 4, 5}));
    EXPECT_EQ(ServerIds(), Ids({1, 2, 4, 5}));
    EXPECT_EQ(MarkedIds(), Ids({2, 4})) << "the deleted one leaves with its mark";
    ExpectPassEnd("1 通のメールを削除しました。2 通は削除せずに残しました");
}

struct ServerEditCase {
    const char* name;
    bool uidl;
    const char* extra;  // what the server added to message 1's header
    bool deleted;
    const char* line;  // the box line when kept
};

// A server that rewrites a message's status lines keeps it the same message.
// Another header line is a change that makes it another message for the
// deletion, also under its old id: the price of never taking a look-alike
// for the listed message.
TEST_F(Deletion, ServerSideHeaderChanges) {
    const ServerEditCase cases[] = {
        {"Status flipped, with ids", true, "Status: RO\r\n", true, ""},
        {"Status flipped, without ids", false, "Status: RO\r\nX-Status: A\r\n", true, ""},
        {"header added, with ids", true, "Status: RO\r\nX-Spam: yes\r\n", false,
         " 1番のメールは一覧を取得した時と内容が違うため削除しませんでした\r\n"},
        {"header added, without ids", false, "X-Spam: yes\r\n", false,
         " 1番のメールは同じヘッダーの別のメールと区別できないため削除しませんでした\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server mailbox;
        mailbox.SetUidl(c.uidl);
        mailbox.UseMailbox(Messages(2));
        ListOn(mailbox);
        doc.MarkForDeletion(0);
        std::vector<FakePop3Server::Entry> entries = mailbox.Entries();
        entries[0].text = Message(1, "message 1", c.extra);  // same identity, same uid
        mailbox.SetEntries(entries);
        EXPECT_EQ(doc.DeleteMarkedMail(), c.deleted);
        EXPECT_EQ(mailbox.Messages().size(), c.deleted ? 1u : 2u);
        if (!c.deleted) {
            EXPECT_EQ(BoxDetails(), (std::vector<std::string>{c.line + std::string(kChanged)}));
            EXPECT_TRUE(doc.IsMarked(0)) << "the kept message keeps its mark";
        }
    }
}

struct FailCase {
    const char* name;
    const char* command;
    FakePop3Server::Fault fault;
    int timeout;
    const char* lead;                       // what the box says happened
    const char* box;                        // then the technical text
    std::vector<std::string> lastCommands;  // the end of the conversation
    std::vector<int> serverAfter;
};

// A pass that fails anywhere before QUIT leaves the server's mailbox as it
// was (RFC 1939), so the table keeps every record.
TEST_F(Deletion, FailureAnywhereKeepsEveryRecordAndSendsNothingMore) {
    using F = FakePop3Server::Fault;
    const FailCase cases[] = {
        {"time-out in TOP of the second marked",
         "TOP 2",
         F::Stall,
         1,
         "サーバーから 1 秒以内に応答がありませんでした。サーバーのメールは削除されていません。"
         "削除マークはそのまま残っています。",
         "Receive timeout error",
         {"TOP 3 1", "DELE 3", "LIST 2", "TOP 2 1"},
         {1, 2, 3}},
        {"DELE refused",
         "DELE 2",
         F::Negative,
         5,
         "サーバーがエラーを返しました。サーバーのメールは削除されていません。"
         "削除マークはそのまま残っています。",
         "CPop3::Delete()\n -ERR injected failure error",
         {"LIST 2", "TOP 2 1", "DELE 2"},
         {1, 2, 3}},
        {"connection lost in the UIDL answer",
         "UIDL",
         F::CutMidReply,
         5,
         "接続が切れました。サーバーのメールは削除されていません。削除マークはそのまま残っています。",
         "ReadHeaderLine error",
         {"STAT", "UIDL"},
         {1, 2, 3}},
        {"login refused",
         "PASS",
         F::Negative,
         5,
         "ログインできませんでした。ユーザーIDとパスワードを確認してください。サーバーのメールは削"
         "除されていません。削除マークはそのまま残っています。",
         "CPop3::Authenticate()\n -ERR injected failure error",
         {"PASS secret"},
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server mailbox;
        mailbox.UseMailbox(Messages(3));
        settings.m_strServer = mailbox.Address();
        settings.m_nTimeout = c.timeout;
        doc.OnFileDisconnect();
        doc.ConnectToServer(false);
        ASSERT_TRUE(doc.m_bConnected);
        ui = FakeUi();
        list.hints.clear();
        preview.hints.clear();
        for (int index : {0, 1, 2}) doc.MarkForDeletion(index);
        mailbox.InjectFault(1, c.command, c.fault);

        EXPECT_FALSE(doc.DeleteMarkedMail());
        EXPECT_EQ(BoxLeads(), (std::vector<std::string>{c.lead}));
        EXPECT_EQ(BoxDetails(), (std::vector<std::string>{c.box}));
        mailbox.Stop();
        const std::vector<std::string> commands = CommandsOf(mailbox, 1);
        ASSERT_GE(commands.size(), c.lastCommands.size());
        EXPECT_EQ(std::vector<std::string>(commands.end() - c.lastCommands.size(), commands.end()),
                  c.lastCommands);
        EXPECT_EQ(TableIds(), Ids({1, 2, 3}));
        std::vector<std::string> left;
        for (const std::string& m : mailbox.Messages())
            left.push_back(m.substr(12, m.find('>') - 11));
        EXPECT_EQ(left, Ids(c.serverAfter));
        EXPECT_EQ(list.hints, (std::vector<long>{0}));
        EXPECT_EQ(StatusTexts().back(), "メールを削除できませんでした。サーバーのメールは変わっていません");
        EXPECT_EQ(MarkedIds(), Ids({1, 2, 3})) << "every mark stays";
        EXPECT_TRUE(doc.m_bConnected) << "a pass does not change the connection state";
    }
}

// The count of marks is kept between changes rather than counted at each
// question: it follows every mark set or cleared, the deletion that takes
// records out and a new listing that replaces the table.
TEST_F(Deletion, TheMarkedCountFollowsEveryChange) {
    const auto counted = [this] {
        int marked = 0;
        for (int i = 0; i < doc.GetRecordCount(); ++i) marked += doc.IsMarked(i);
        return marked;
    };
    ListAndMark(6, {});
    const struct {
        const char* step;
        std::function<void()> act;
        int marked;
    } steps[] = {
        {"listed", [] {}, 0},
        {"two marked", [this] { doc.SetMark(1, true); doc.SetMark(3, true); }, 2},
        {"a mark set again", [this] { doc.SetMark(3, true); }, 2},
        {"one cleared", [this] { doc.SetMark(1, false); }, 1},
        {"a mark cleared again", [this] { doc.SetMark(1, false); }, 1},
        {"no record there", [this] { doc.SetMark(60, true); doc.SetMark(-1, true); }, 1},
        {"all cleared", [this] { doc.ClearMarks(); }, 0},
        {"marked for deletion", [this] { doc.MarkForDeletion(0); doc.MarkForDeletion(4); }, 2},
        {"deleted", [this] { EXPECT_TRUE(doc.DeleteMarkedMail()); }, 0},
        {"marked after the deletion", [this] { doc.SetMark(3, true); }, 1},
        {"listed again", [this] { doc.OnFileDisconnect(); List(); }, 0},
        {"marked in the new table", [this] { doc.SetMark(0, true); }, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        EXPECT_EQ(doc.GetMarkedCount(), s.marked);
        EXPECT_EQ(doc.GetMarkedCount(), counted());
    }
    EXPECT_EQ(doc.GetRecordCount(), 4);
}

TEST_F(Deletion, MarkForDeletionPassesOverMissingEntries) {
    ListAndMark(2, {});
    EXPECT_TRUE(doc.MarkForDeletion(2));
    EXPECT_TRUE(doc.MarkForDeletion(100));
    EXPECT_TRUE(MarkedIds().empty());
    doc.m_MailArray.SetSize(3);  // an empty entry at the end, as an interrupted listing leaves
    EXPECT_TRUE(doc.MarkForDeletion(2));
    EXPECT_TRUE(doc.MarkForDeletion(1));
    EXPECT_TRUE(doc.GetMail(1)->m_bDelete);
}

// The read messages are deleted and nothing else: the marks the user set
// stay as they were, and no read message gets one.
TEST_F(Deletion, DeleteReadMailsDeletesTheReadOnesAndLeavesEveryOtherMark) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n"), Message(2, "b"),
                       Message(3, "c", "Status: ro\r\n"), Message(4, "d")});
    List();
    doc.SetMark(1, true);
    const int64_t readOctets = doc.GetMail(0)->m_nSize + doc.GetMail(2)->m_nSize;
    ASSERT_TRUE(CCommandRouter::Dispatch({&doc}, ID_EDIT_DELETE_READ));
    EXPECT_TRUE(ui.boxes.empty());
    ASSERT_EQ(ui.confirmations.size(), 1u);
    EXPECT_EQ(Utf8(ui.confirmations[0].m_strWarning),
              "削除されたメールは二度と復活できません!!\nメールを削除しますか?");
    EXPECT_EQ(Utf8(ui.confirmations[0].m_strSummary),
              "2 通 (合計 " + OctetsText(readOctets) + ") のメールを削除します")
        << "the read ones";
    EXPECT_EQ(ServerIds(), Ids({2, 4}));
    EXPECT_EQ(TableIds(), Ids({2, 4}));
    EXPECT_EQ(MarkedIds(), Ids({2})) << "the user's mark stays; no read message was marked";
    EXPECT_FALSE(doc.m_bHasRead);
    EXPECT_EQ(list.hints, (std::vector<long>{0, 0}));
    EXPECT_FALSE(CCommandRouter::Update({&doc}, ID_EDIT_DELETE_READ).m_bEnabled);
}

TEST_F(Deletion, DeleteReadMailsCancelledChangesNothing) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n")});
    List();
    ui.confirmAnswers = {std::nullopt};
    doc.OnEditDeleteRead();
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_TRUE(MarkedIds().empty());
    EXPECT_TRUE(list.hints.empty());
    EXPECT_TRUE(doc.m_bHasRead);
}

// Disconnect empties the table, so nothing is left that the command could
// mark: it is disabled, and run all the same it deletes nothing.
TEST_F(Deletion, DeleteReadMailsAfterDisconnect) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n")});
    List();
    doc.OnFileDisconnect();
    EXPECT_FALSE(doc.m_bHasRead);
    EXPECT_FALSE(CCommandRouter::Update({&doc}, ID_EDIT_DELETE_READ).m_bEnabled);
    doc.OnEditDeleteRead();
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"QUIT"}));
    EXPECT_EQ(ServerIds(), Ids({1}));
}

// After a listing that failed part way, what the list shows is what the
// table holds: the read message that arrived is shown, and can be deleted;
// the one that did not arrive is neither shown nor deleted.
TEST_F(Deletion, DeleteReadMailsAfterAListingThatFailedPartWay) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n"), Message(2, "b", "Status: RO\r\n")});
    server.InjectFault(0, "TOP 2", FakePop3Server::Fault::Negative);
    doc.ConnectToServer(false);
    ASSERT_TRUE(doc.m_bConnected);
    EXPECT_EQ(doc.GetRecordCount(), 1);
    EXPECT_TRUE(doc.m_bHasRead);
    doc.OnEditDeleteRead();
    EXPECT_EQ(ServerIds(), Ids({2}));
}

TEST_F(Deletion, DeleteReadMailsWhenThePassFails) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n")});
    List();
    server.InjectFault(1, "STAT", FakePop3Server::Fault::Negative);
    doc.OnEditDeleteRead();
    EXPECT_FALSE(doc.m_bHasRead);
    EXPECT_EQ(TableIds(), Ids({1}));
    EXPECT_TRUE(MarkedIds().empty());
}

// A server may announce far more messages than it delivers; the table's size
// is then huge while it holds few records. Counting, marking and clearing go
// over the records only.
TEST_F(Deletion, LoopsGoOverTheRecordsNotTheAnnouncedSize) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n"), Message(2, "b")});
    List();
    doc.m_MailArray.SetSize(std::numeric_limits<int>::max());
    const auto start = std::chrono::steady_clock::now();
    doc.OnEditDeleteRead();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    EXPECT_EQ(ServerIds(), Ids({2}));
}

}  // namespace
