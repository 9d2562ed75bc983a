// The verified deletion pass and the Delete read mails command.
#include <gtest/gtest.h>

#include <algorithm>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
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

    bool AnyMark() const {
        for (int i = 0; i < doc.GetMailCount(); ++i) {
            if (doc.GetMail(i) && doc.GetMail(i)->m_bDelete) return true;
        }
        return false;
    }

    std::vector<std::string> DeletionCommands(int connection) {
        return AfterLogin(Commands(connection));
    }

    void ExpectPassEnd() {
        EXPECT_EQ(list.hints, (std::vector<long>{0}));
        EXPECT_EQ(preview.hints, (std::vector<long>{0}));
        EXPECT_EQ(StatusTexts().back(), "メールサーバーにログイン中です");
        EXPECT_EQ(ui.waitDepth, 0);
        EXPECT_FALSE(AnyMark()) << "no record keeps a mark after a pass";
    }
};

const char kSmaller[] =
    "メールスプールが以前より小さくなっています\r\n一旦、切断して最初からやり直してください";
const char kChanged[] =
    "\r\nスプールの状態が変化した可能性があります\r\n"
    "残りのメールを削除するには、一旦切断して最初からやり直してください";

TEST_F(Deletion, MarksTwoAndFourAreDeletedHighestFirst) {
    ListAndMark(5, {2, 4});
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(DeletionCommands(1),
              (std::vector<std::string>{"STAT", "LIST 4", "TOP 4 1", "DELE 4", "LIST 2", "TOP 2 1",
                                        "DELE 2", "QUIT"}));
    const auto status = StatusTexts();
    EXPECT_NE(std::find(status.begin(), status.end(), "メールを削除中です (残り2個)"),
              status.end());
    EXPECT_NE(std::find(status.begin(), status.end(), "メールを削除中です (残り1個)"),
              status.end());
    EXPECT_EQ(TableIds(), Ids({1, 3, 5}));
    EXPECT_EQ(ServerIds(), Ids({1, 3, 5}));
    EXPECT_TRUE(ui.boxes.empty());
    ExpectPassEnd();
}

TEST_F(Deletion, NoMarkStillConnectsAndQuits) {
    ListAndMark(3, {});
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(DeletionCommands(1), (std::vector<std::string>{"STAT", "QUIT"}));
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(TableIds(), Ids({1, 2, 3}));
    ExpectPassEnd();
}

TEST_F(Deletion, SmallerMailboxDeletesNothing) {
    ListAndMark(5, {5});
    server.SetMessages(Messages(4));
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(DeletionCommands(1), (std::vector<std::string>{"STAT", "QUIT"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kSmaller}));
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(TableIds(), Ids({1, 2, 3, 4, 5}));
    ExpectPassEnd();
}

TEST_F(Deletion, NewMailAboveTheTableIsNeverAddressed) {
    ListAndMark(5, {5});
    server.AddMessage(Message(6, "new"));
    server.AddMessage(Message(7, "newer"));
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(DeletionCommands(1),
              (std::vector<std::string>{"STAT", "LIST 5", "TOP 5 1", "DELE 5", "QUIT"}));
    EXPECT_EQ(ServerIds(), Ids({1, 2, 3, 4, 6, 7}));
    ExpectPassEnd();
}

TEST_F(Deletion, ChangedMessageIsKeptAndNamed) {
    // Another client deleted message 1 and a new message arrived: STAT still
    // says 5, but number 3 is now the former message 4.
    ListAndMark(5, {3});
    auto messages = Messages(5);
    messages.erase(messages.begin());
    messages.push_back(Message(6, "new"));
    server.SetMessages(messages);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(DeletionCommands(1), (std::vector<std::string>{"STAT", "LIST 3", "TOP 3 1", "QUIT"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{" 3番のメールが削除できません\r\n" +
                                                    std::string(kChanged)}));
    EXPECT_EQ(TableIds(), Ids({1, 2, 3, 4, 5}));
    EXPECT_EQ(ServerIds(), Ids({2, 3, 4, 5, 6}));
    ExpectPassEnd();
}

TEST_F(Deletion, TwoFailingRecordsAreNamedInDescendingOrder) {
    ListAndMark(5, {2, 3, 4});
    // Messages 2 and 4 change their subject; 3 stays the same.
    auto messages = Messages(5);
    messages[1] = Message(2, "edited");
    messages[3] = Message(4, "edited");
    server.SetMessages(messages);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{" 4番のメールが削除できません\r\n"
                                                    " 2番のメールが削除できません\r\n" +
                                                    std::string(kChanged)}));
    EXPECT_EQ(TableIds(), Ids({1, 2, 4, 5}));
    EXPECT_EQ(ServerIds(), Ids({1, 2, 4, 5}));
    ExpectPassEnd();
}

TEST_F(Deletion, SizeAndStatusChangesDoNotMakeAMessageDifferent) {
    ListAndMark(2, {1});
    auto messages = Messages(2);
    // The server flipped Status after one fetch and added a header line.
    messages[0] = Message(1, "message 1", "Status: RO\r\nX-Spam: yes\r\n");
    server.SetMessages(messages);
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(ServerIds(), Ids({2}));
    ExpectPassEnd();
}

struct FailCase {
    const char* name;
    const char* command;
    FakePop3Server::Fault fault;
    int timeout;
    const char* box;
    std::vector<std::string> lastCommands;  // the end of the conversation
    std::vector<int> serverAfter;
};

// A pass that fails anywhere before the server has answered QUIT leaves the
// server's mailbox as it was (RFC 1939), so the table keeps every record.
TEST_F(Deletion, FailureAnywhereKeepsEveryRecordAndSendsNothingMore) {
    using F = FakePop3Server::Fault;
    const FailCase cases[] = {
        {"time-out in TOP of the second marked",
         "TOP 2",
         F::Stall,
         1,
         "Receive timeout error",
         {"DELE 3", "LIST 2", "TOP 2 1"},
         {1, 2, 3}},
        {"DELE refused",
         "DELE 2",
         F::Negative,
         5,
         "CPop3::Delete()\n -ERR injected failure\r\n error",
         {"DELE 3", "LIST 2", "TOP 2 1", "DELE 2"},
         {1, 2, 3}},
        {"QUIT refused",
         "QUIT",
         F::Negative,
         5,
         "CPop3::Quit()\n -ERR injected failure\r\n error",
         {"DELE 1", "QUIT"},
         {1, 2, 3}},
        {"login refused",
         "PASS",
         F::Negative,
         5,
         "CPop3::Authenticate()\n -ERR injected failure\r\n error",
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
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.box}));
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
        EXPECT_EQ(StatusTexts().back(), "メールサーバーにログイン中です");
        EXPECT_FALSE(AnyMark());
        EXPECT_TRUE(doc.m_bConnected) << "a pass does not change the connection state";
    }
}

TEST_F(Deletion, MarkForDeletionPassesOverMissingEntries) {
    ListAndMark(2, {});
    EXPECT_TRUE(doc.MarkForDeletion(2));
    EXPECT_TRUE(doc.MarkForDeletion(100));
    EXPECT_FALSE(AnyMark());
    doc.m_MailArray.SetSize(3);  // an empty entry at the end, as an interrupted listing leaves
    EXPECT_TRUE(doc.MarkForDeletion(2));
    EXPECT_TRUE(doc.MarkForDeletion(1));
    EXPECT_TRUE(doc.GetMail(1)->m_bDelete);
}

TEST_F(Deletion, DeleteReadMailsMarksTheReadOnesAndClearsHasRead) {
    server.UseMailbox(
        {Message(1, "a", "Status: RO\r\n"), Message(2, "b"), Message(3, "c", "Status: ro\r\n")});
    List();
    ASSERT_TRUE(CCommandRouter::Dispatch({&doc}, ID_EDIT_DELETE_READ));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(Utf8(ui.boxes[0].text),
              "削除されたメールは二度と復活できません!!\nメールを削除しますか?");
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OKCANCEL | MB_ICONEXCLAMATION));
    EXPECT_EQ(ServerIds(), Ids({2}));
    EXPECT_EQ(TableIds(), Ids({2}));
    EXPECT_FALSE(doc.m_bHasRead);
    EXPECT_EQ(list.hints, (std::vector<long>{0, 0}));
    EXPECT_FALSE(CCommandRouter::Update({&doc}, ID_EDIT_DELETE_READ).m_bEnabled);
}

TEST_F(Deletion, DeleteReadMailsCancelledChangesNothing) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n")});
    List();
    ui.boxAnswers = {IDCANCEL};
    doc.OnEditDeleteRead();
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_FALSE(AnyMark());
    EXPECT_TRUE(list.hints.empty());
    EXPECT_TRUE(doc.m_bHasRead);
}

TEST_F(Deletion, DeleteReadMailsAfterDisconnect) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n")});
    List();
    doc.OnFileDisconnect();
    list.hints.clear();
    ASSERT_TRUE(CCommandRouter::Update({&doc}, ID_EDIT_DELETE_READ).m_bEnabled);
    doc.OnEditDeleteRead();
    EXPECT_EQ(DeletionCommands(1), (std::vector<std::string>{"STAT", "QUIT"}));
    EXPECT_EQ(ServerIds(), Ids({1})) << "the table is empty, nothing is marked";
    EXPECT_FALSE(doc.m_bHasRead);

    // With an empty mailbox the pass reports a smaller spool.
    server.SetMessages({});
    doc.m_bHasRead = true;
    ui = FakeUi();
    doc.OnEditDeleteRead();
    EXPECT_EQ(BoxTexts().back(), kSmaller);
    EXPECT_FALSE(doc.m_bHasRead);
}

TEST_F(Deletion, DeleteReadMailsWhenThePassFails) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n")});
    List();
    server.InjectFault(1, "STAT", FakePop3Server::Fault::Negative);
    doc.OnEditDeleteRead();
    EXPECT_FALSE(doc.m_bHasRead);
    EXPECT_EQ(TableIds(), Ids({1}));
    EXPECT_FALSE(AnyMark());
}

}  // namespace
