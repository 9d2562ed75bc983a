// The mailbox mode of the fake POP3 server, which the document's tests rely
// on, driven through the POP3 client.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "net/Pop3.h"
#include "net/Thrown.h"
#include "support/FakePop3Server.h"

namespace {

using Lines = FakePop3Server::Lines;
using Fault = FakePop3Server::Fault;

// Three shapes of message: one with a body line that starts with a dot, one stored with bare LF,
// and one that ends without the blank line after its header. Their lengths as stored are 55, 39
// and 35 bytes.
const std::string kFirst = "Message-ID: <1@x>\r\nSubject: one\r\n\r\nbody 1\r\n.dot\r\nlast\r\n";
const std::string kSecond = "Message-ID: <2@x>\nSubject: two\n\nbody 2\n";  // LF line ends
const std::string kThird = "Message-ID: <3@x>\r\nSubject: three\r\n";       // no body

class Mailbox : public ::testing::Test {
protected:
    void SetUp() override { m_server.UseMailbox({kFirst, kSecond, kThird}); }
    // Each call opens a new connection, and the server numbers these from 0; the hooks,
    // InjectFault and WaitForHangUp go by that number, so an extra login in a test shifts the ones
    // after it.
    void LogIn(int timeout = 5) {
        m_pop.Connect("127.0.0.1", m_server.Port(), timeout);
        m_pop.Authenticate("alice", "secret");
    }
    struct Top {
        std::list<std::string> header;
        std::string body;
        int count;
    };
    // The lines argument goes in through count, which Top overwrites with the number of body lines
    // that came.
    Top FetchTop(int n, int lines) {
        Top top{{}, {}, lines};
        m_pop.Top(n, &top.header, &top.count, &top.body);
        return top;
    }

    FakePop3Server m_server;
    CPop3 m_pop;
};

TEST_F(Mailbox, AnswersLikeAServer) {
    LogIn();
    int count = 0;
    long octets = 0;
    m_pop.Stat(&count, &octets);
    EXPECT_EQ(count, 3);
    // Sizes count CR LF line ends, also for the message stored with LF.
    long sizes[3] = {};
    for (int n = 1; n <= 3; ++n) m_pop.List(n, &sizes[n - 1]);
    EXPECT_EQ(sizes[0], static_cast<long>(kFirst.size()));
    // Four LF line ends each gain a CR on the wire, so 39 stored bytes are reported as 43.
    EXPECT_EQ(sizes[1], static_cast<long>(kSecond.size() + 4));
    EXPECT_EQ(sizes[2], static_cast<long>(kThird.size()));
    EXPECT_EQ(octets, sizes[0] + sizes[1] + sizes[2]);

    Top first = FetchTop(1, 2);
    EXPECT_EQ(first.header, (std::list<std::string>{"Message-ID: <1@x>\r\n", "Subject: one\r\n"}));
    EXPECT_EQ(first.body, "body 1\r\n.dot\r\n") << "stuffed by the server, two lines";
    EXPECT_EQ(first.count, 2);
    // Asking for more lines than there are gives the whole body, and count falls from 100 to 3.
    Top all = FetchTop(1, 100);
    EXPECT_EQ(all.body, "body 1\r\n.dot\r\nlast\r\n");
    EXPECT_EQ(all.count, 3);
    Top none = FetchTop(2, 0);
    EXPECT_EQ(none.header, (std::list<std::string>{"Message-ID: <2@x>\r\n", "Subject: two\r\n"}));
    EXPECT_EQ(none.count, 0);
    Top headerOnly = FetchTop(3, 10);
    EXPECT_EQ(headerOnly.header.size(), 2u);
    EXPECT_EQ(headerOnly.count, 0);
    m_pop.Quit();
}

TEST_F(Mailbox, RefusesUnknownMessagesAndWrongPasswords) {
    m_pop.Connect("127.0.0.1", m_server.Port(), 5);
    EXPECT_THROW(m_pop.Authenticate("alice", "wrong"), CBlockingSocketException);
    // A new conversation for each refusal, so that no check depends on the state a failed command
    // leaves behind.
    LogIn();
    long size = 0;
    EXPECT_THROW(m_pop.List(4, &size), CBlockingSocketException);
    LogIn();
    m_pop.Delete(2);
    EXPECT_THROW(m_pop.Delete(2), CBlockingSocketException) << "already deleted";
}

TEST_F(Mailbox, DeletionsApplyAtQuitOnly) {
    LogIn();
    m_pop.Delete(1);
    m_pop.Delete(3);
    EXPECT_EQ(m_server.Messages(), (Lines{kFirst, kSecond, kThird})) << "before QUIT";
    m_pop.Quit();
    EXPECT_EQ(m_server.Messages(), Lines{kSecond});

    LogIn();
    m_pop.Delete(1);
    m_pop.Close();  // no QUIT
    // The client's Close returns without a reply from the server, so the test waits until the
    // server has seen connection 1 end; otherwise the unchanged mailbox might only mean that the
    // server had not got that far.
    ASSERT_TRUE(m_server.WaitForHangUp(1));
    EXPECT_EQ(m_server.Messages(), Lines{kSecond});
}

TEST_F(Mailbox, MailboxChangesBetweenConnections) {
    m_server.SetMessages({kThird});
    LogIn();
    int count = 0;
    long octets = 0;
    m_pop.Stat(&count, &octets);
    EXPECT_EQ(count, 1);
    m_pop.Quit();

    m_server.SetConnectHook([](int connection, Lines& messages) {
        // Connection 1 is the second login. It finds kFirst put before kThird, so DELE 2 below
        // removes kThird.
        if (connection == 1) messages.insert(messages.begin(), kFirst);
    });
    LogIn();
    m_pop.Stat(&count, &octets);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(FetchTop(1, 0).header.front(), "Message-ID: <1@x>\r\n");
    m_pop.Delete(2);
    m_pop.Quit();
    EXPECT_EQ(m_server.Messages(), Lines{kFirst});
}

// QUIT removes the messages marked in the view and does not write the view back, so the message
// added meanwhile survives although this conversation never saw it.
TEST_F(Mailbox, ChangeDuringAConversationKeepsItsView) {
    LogIn();
    m_server.AddMessage("Subject: late\r\n\r\n");
    int count = 0;
    long octets = 0;
    m_pop.Stat(&count, &octets);
    EXPECT_EQ(count, 3) << "the view was taken at login";
    m_pop.Delete(1);
    m_pop.Quit();
    EXPECT_EQ(m_server.Messages(), (Lines{kSecond, kThird, "Subject: late\r\n\r\n"}));
}

// An entry is an identity, a text and a unique id; the two entries given no unique id are listed
// as U followed by the identity. Identities stay fixed while message numbers change, which is why
// the hooks below work on them.
TEST_F(Mailbox, IdentitiesUniqueIdsAndCommits) {
    using Entry = FakePop3Server::Entry;
    m_server.SetEntries({{10, kFirst, {}}, {11, kSecond, "own-id"}, {12, kThird, {}}});
    auto uidl = [this] {
        std::vector<CPop3::UidlEntry> entries;
        EXPECT_EQ(m_pop.Uidl(0, &entries), CPop3::UidlAnswer::Ids);
        std::vector<std::string> lines;
        for (const auto& e : entries) lines.push_back(std::to_string(e.number) + " " + e.id);
        return lines;
    };
    LogIn();
    EXPECT_EQ(uidl(), (std::vector<std::string>{"1 U10", "2 own-id", "3 U12"}));
    m_pop.Quit();

    // A server that keeps message 12 although QUIT commits its DELE, and
    // another client that deletes message 10 before the next login.
    m_server.SetCommitHook([](int, const std::vector<int>& ids) {
        // The ids returned are the ones really removed: DELE 2 and 3 mark 11 and 12, the hook
        // takes out 12, and only 11 goes.
        std::vector<int> kept = ids;
        std::erase(kept, 12);
        return kept;
    });
    m_server.SetEntriesHook([](int connection, std::vector<Entry>& entries) {
        // Connection 2 is the third login. Identity 10 goes here and 11 went at the last QUIT, so
        // 12 is left as message 1.
        if (connection == 2) std::erase_if(entries, [](const Entry& e) { return e.id == 10; });
    });
    LogIn();
    m_pop.Delete(2);
    m_pop.Delete(3);
    m_pop.Quit();
    LogIn();
    EXPECT_EQ(uidl(), (std::vector<std::string>{"1 U12"}));
    m_pop.Quit();
    std::vector<int> ids;
    for (const Entry& entry : m_server.Entries()) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<int>{12}));

    // Without UIDL the command is unknown, and the conversation goes on.
    m_server.SetUidl(false);
    LogIn();
    std::vector<CPop3::UidlEntry> entries;
    EXPECT_EQ(m_pop.Uidl(0, &entries), CPop3::UidlAnswer::Refused);
    int count = 0;
    long octets = 0;
    m_pop.Stat(&count, &octets);
    EXPECT_EQ(count, 1);
    m_pop.Quit();
}

// Each case deletes message 1 and quits with one fault in the way, then compares the client's
// error with what the server kept. The two faults at QUIT differ in the mailbox alone: Cut loses
// the deletion, CutMidReply applies it and loses the reply, and the client reports the same error
// for both.
TEST_F(Mailbox, InjectedFaults) {
    struct Case {
        const char* name;
        // A verb alone or a command with its argument, in either case: both DELE and dele 1 match
        // the command that Delete(1) sends.
        const char* command;
        Fault fault;
        std::string error;
        Lines remaining;  // after DELE 1 and QUIT
    };
    const Case cases[] = {
        {"negative DELE",
         "DELE",
         Fault::Negative,
         "CPop3::Delete()\n -ERR injected failure error",
         {kFirst, kSecond, kThird}},
        {"cut at QUIT", "QUIT", Fault::Cut, "ReadHeaderLine error", {kFirst, kSecond, kThird}},
        {"QUIT carried out, reply cut",
         "QUIT",
         Fault::CutMidReply,
         "ReadHeaderLine error",
         {kSecond, kThird}},
        {"stall at DELE",
         "dele 1",
         Fault::Stall,
         "Receive timeout error",
         {kFirst, kSecond, kThird}},
    };
    int connection = 0;
    for (const Case& c : cases) {
        // Refilled every time, because the case whose QUIT is carried out leaves only two
        // messages.
        m_server.SetMessages({kFirst, kSecond, kThird});
        m_server.InjectFault(connection, c.command, c.fault);
        // One second keeps the stall case short, since it ends only when the receive times out.
        LogIn(1);
        CBlockingSocketException e = Thrown([&] {
            // If Delete throws, Quit is not reached, so nothing is committed.
            m_pop.Delete(1);
            m_pop.Quit();
        });
        EXPECT_EQ(e.GetErrorMessage(), c.error) << c.name;
        if (m_pop.m_hSocket != -1) m_pop.Close();
        ASSERT_TRUE(m_server.WaitForHangUp(connection)) << c.name;
        EXPECT_EQ(m_server.Messages(), c.remaining) << c.name;
        // Must advance once per LogIn, or the next fault is set for the wrong connection.
        ++connection;
    }
}

TEST_F(Mailbox, FaultHookSeesEveryCommand) {
    Lines seen;
    m_server.SetFaultHook([&seen](int, const std::string& command) {
        seen.push_back(command);
        return command == "TOP 2 5" ? Fault::CutMidReply : Fault::None;
    });
    LogIn();
    EXPECT_EQ(FetchTop(1, 5).count, 3);
    CBlockingSocketException e = Thrown([&] { FetchTop(2, 5); });
    EXPECT_EQ(e.GetErrorMessage(), "ReadHeaderLine error");
    m_pop.Close();
    // The hook appends to seen while the server handles the conversation, so the list is read only
    // after connection 0 has ended. It holds no QUIT, as Close sends none.
    ASSERT_TRUE(m_server.WaitForHangUp(0));
    EXPECT_EQ(seen, (Lines{"USER alice", "PASS secret", "TOP 1 5", "TOP 2 5"}));
}

TEST(FakePop3Server, ScriptMismatchIsReportedAndCut) {
    FakePop3Server server;
    server.AddScript(FakePop3Server::Script().Line("+OK").On("USER bob", "+OK"));
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    EXPECT_THROW(pop.Authenticate("alice", "secret"), CBlockingSocketException);
    server.Stop();
    // The report shows CR and LF as escapes, hence the doubled backslashes.
    EXPECT_EQ(server.Errors(),
              Lines{"connection 0: expected \"USER bob\\r\\n\", got \"USER alice\\r\\n\""});
}

TEST(FakePop3Server, StopRecordsWhatTheClientSent) {
    FakePop3Server server;
    server.AddScript(FakePop3Server::Script().Line("+OK").Stall());
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    // Ten bytes: a complete STAT line of six and LIST without its line end. The unfinished rest
    // must be recorded too, as an entry of its own.
    pop.SendAll("STAT\r\nLIST", 10, 0);
    server.Stop();
    EXPECT_EQ(server.Received(0), (Lines{"STAT\r\n", "LIST"}));
}

// The failure is the expected result here: EXPECT_NONFATAL_FAILURE intercepts it, and fails the
// test unless exactly one non-fatal failure with this text occurs.
TEST(FakePop3Server, ScriptFileErrorsFailTheTest) {
    // A missing file is reported, not taken as an empty script.
    EXPECT_NONFATAL_FAILURE(FakePop3Server::LoadScripts("/nonexistent/script.txt"),
                            "cannot read the POP3 script");
}

}  // namespace
