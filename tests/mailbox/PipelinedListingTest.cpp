// The pipelined listing against the fake server: the same table as one
// command at a time, failures included; the window bound; a server that
// stops reading while its replies wait; LIST replies that do not add up.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

#include "mailbox/DocFixture.h"
#include "mailbox/ListingPass.h"
#include "net/PipelineWindow.h"
#include "support/ScopedEnv.h"

namespace {

using Fault = FakePop3Server::Fault;
using Lines = FakePop3Server::Lines;

// The settings of alice's account on server, with a reply time-out.
CSettings AliceOn(const FakePop3Server& server, int timeout) {
    CSettings settings;
    settings.m_strServer = server.Address();
    settings.m_strUser = "alice";
    settings.m_strPassword = "secret";
    settings.m_nTimeout = timeout;
    return settings;
}

// What one listing of a mailbox gave.
struct Listed {
    bool connected;
    std::vector<std::string> table;
    std::vector<std::string> boxes;
    std::vector<std::string> commands;
};

// The listing pass itself (the document drops what a failed listing
// made; the pass's table is what both ways must agree on).
Listed ListWith(const Lines& messages, bool pipelining, const char* failAt, Fault fault,
                int bodyLines) {
    FakePop3Server server;
    server.UseMailbox(messages);
    server.OfferPipelining(pipelining);
    if (*failAt) server.InjectFault(0, failAt, fault);
    CSettings settings = AliceOn(server, 1);
    settings.m_nBodyLines = bodyLines;
    FakeUi ui;
    CPop3 pop3;
    CMailTable table;
    Listed listed{true, {}, {}, {}};
    try {
        CListingPass(pop3, settings, ui).Run(table);
    } catch (const CBlockingSocketException& e) {
        char text[1024];
        e.GetErrorMessage(text, sizeof text);
        listed.connected = false;
        listed.boxes.push_back(text);
        pop3.Abandon();
    }
    listed.table = TableRecords(table);
    EXPECT_TRUE(server.WaitForHangUp(0)) << "the connection is closed when the pass ends";
    server.Stop();
    for (std::string line : server.Received(0)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        listed.commands.push_back(line);
    }
    return listed;
}

Lines Assorted(int count) {
    Lines messages;
    for (int i = 1; i <= count; ++i) {
        switch (i % 5) {
            case 0:
                messages.push_back(Message(i, "dots", "", ".one\r\n..two\r\n.\r\nend\r\n"));
                break;
            case 1:
                messages.push_back(Message(i, "read", "Status: RO\r\n"));
                break;
            case 2:  // no Message-ID, no Subject, no body
                messages.push_back(
                    "From: x@example.jp\r\nDate: Mon, 1 Dec 2026 10:00:00 +0900\r\n");
                break;
            case 3:
                messages.push_back(Message(i, "folded\r\n continued",
                                           "X-Long: " + std::string(3000, 'x') + "\r\n"));
                break;
            default:
                messages.push_back(Message(i, "plain " + std::to_string(i)));
                break;
        }
    }
    return messages;
}

struct EqualCase {
    const char* name;
    int count;
    const char* failAt;
    Fault fault;
    int bodyLines;
    int records;  // records the table keeps
};

TEST(PipelinedListing, MakesTheSameTableAsOneCommandAtATime) {
    const EqualCase cases[] = {
        {"whole mailbox", 40, "", Fault::None, 10, 40},
        {"no body lines", 12, "", Fault::None, 0, 12},
        {"negative TOP inside a full window", 40, "TOP 17", Fault::Negative, 10, 16},
        {"cut at TOP", 40, "TOP 23", Fault::Cut, 2, 22},
        {"cut in the middle of TOP", 40, "TOP 9", Fault::CutMidReply, 10, 8},
        {"time-out at TOP", 40, "TOP 30", Fault::Stall, 10, 29},
        {"failure at the first TOP", 5, "TOP 1", Fault::Negative, 10, 0},
        {"QUIT refused", 6, "QUIT", Fault::Negative, 10, 6},
    };
    for (const EqualCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines messages = Assorted(c.count);
        const Listed sequential = ListWith(messages, false, c.failAt, c.fault, c.bodyLines);
        const Listed pipelined = ListWith(messages, true, c.failAt, c.fault, c.bodyLines);
        EXPECT_EQ(pipelined.table, sequential.table);
        EXPECT_EQ(pipelined.boxes, sequential.boxes);
        EXPECT_EQ(pipelined.connected, sequential.connected);
        EXPECT_EQ(static_cast<int>(pipelined.table.size()), c.count);
        EXPECT_EQ(std::count_if(pipelined.table.begin(), pipelined.table.end(),
                                [](const std::string& r) { return r != "-"; }),
                  c.records);
        // The conversations: LIST n and TOP n one by one, or one LIST and the
        // TOPs (after CAPA, USER, PASS, CAPA, STAT and UIDL).
        ASSERT_GE(sequential.commands.size(), 6u);
        EXPECT_EQ(sequential.commands[6], "LIST 1");
        const bool quitSent = std::find(sequential.commands.begin(), sequential.commands.end(),
                                        "QUIT") != sequential.commands.end();
        EXPECT_EQ(quitSent, c.records == c.count) << "no QUIT after a failure";
        // Pipelined, every TOP and the QUIT behind the last one went out
        // before the first reply was read: a failure inside them ends the
        // conversation as one command at a time does, and nothing follows.
        std::vector<std::string> group{"CAPA", "USER alice", "PASS secret", "CAPA", "STAT",
                                       "UIDL", "LIST"};
        // At least the first body line, which tells messages apart.
        for (int n = 1; n <= c.count; ++n) {
            group.push_back("TOP " + std::to_string(n) + " " +
                            std::to_string(std::max(c.bodyLines, 1)));
        }
        group.push_back("QUIT");
        EXPECT_EQ(pipelined.commands, group);
    }
}

struct OpeningCase {
    const char* name;
    const char* failAt;
    Fault fault;
    // What the pipelined client sent; empty: not looked at (once STAT has
    // given the count the TOPs may be on their way before UIDL's reply).
    std::vector<std::string> pipelined;
};

// A failure inside the groups of the opening (USER and PASS in one write;
// the CAPA after the login with STAT, UIDL and LIST) ends the listing as it
// ends one command at a time: the same table, the same box, and nothing
// sent after the group.
TEST(PipelinedListing, FailureInsideTheOpeningEndsItAsOneCommandAtATime) {
    const std::vector<std::string> login{"CAPA", "USER alice", "PASS secret"};
    std::vector<std::string> group = login;
    for (const char* command : {"CAPA", "STAT", "UIDL", "LIST"}) group.push_back(command);
    const OpeningCase cases[] = {
        {"PASS refused in the login's write", "PASS", Fault::Negative, login},
        {"USER refused in the login's write", "USER", Fault::Negative, login},
        {"STAT refused after a pipelined login", "STAT", Fault::Negative, group},
        {"cut at STAT", "STAT", Fault::Cut, group},
        {"cut in the middle of UIDL", "UIDL", Fault::CutMidReply, {}},
    };
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines messages = Assorted(6);
        const Listed sequential = ListWith(messages, false, c.failAt, c.fault, 10);
        const Listed pipelined = ListWith(messages, true, c.failAt, c.fault, 10);
        EXPECT_FALSE(pipelined.connected);
        EXPECT_EQ(pipelined.table, sequential.table);
        EXPECT_EQ(pipelined.boxes, sequential.boxes);
        ASSERT_EQ(pipelined.boxes.size(), 1u);
        if (!c.pipelined.empty()) {
            EXPECT_EQ(pipelined.commands, c.pipelined);
        }
    }
}

struct GroupCase {
    const char* name;
    FakePop3Server::Script script;
    std::vector<std::string> commands;  // what the client sent
    const char* box;                    // the failure's text, UTF-8
    int records;
};

// Commands that share a write because the server pipelines: a negative reply
// inside the group ends the conversation as one command at a time does,
// with the same text, and nothing is sent after it.
TEST(PipelinedListing, NegativeReplyInsideAGroupEndsTheConversation) {
    const std::string capa = "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n";
    auto opening = [&] {
        return FakePop3Server::Script().Line("+OK ready").Expect("CAPA").Send(capa);
    };
    const GroupCase cases[] = {
        {"PASS refused in the login's write",
         opening()
             .Expect("USER alice")
             .Expect("PASS secret")
             .Send("+OK\r\n-ERR [AUTH] invalid password\r\n"),
         {"CAPA", "USER alice", "PASS secret"},
         "CPop3::Authenticate()\n -ERR [AUTH] invalid password error",
         0},
        {"USER refused in the login's write",
         opening().Expect("USER alice").Expect("PASS secret").Send("-ERR no such user\r\n"),
         {"CAPA", "USER alice", "PASS secret"},
         "CPop3::Authenticate()\n -ERR no such user error",
         0},
        {"STAT refused after the login",
         opening()
             .On("USER alice", "+OK")
             .On("PASS secret", "+OK")
             .Expect("CAPA")
             .Expect("STAT")
             .Expect("UIDL")
             .Expect("LIST")
             .Send(capa + "-ERR [SYS/TEMP] mailbox locked\r\n"),
         {"CAPA", "USER alice", "PASS secret", "CAPA", "STAT", "UIDL", "LIST"},
         "CPop3::Stat()\n -ERR [SYS/TEMP] mailbox locked error",
         0},
        {"CAPA refused after the login, then a listing",
         opening()
             .On("USER alice", "+OK")
             .On("PASS secret", "+OK")
             .Expect("CAPA")
             .Expect("STAT")
             .Expect("UIDL")
             .Expect("LIST")
             .Send("-ERR unknown command\r\n+OK 1 40\r\n-ERR no ids\r\n+OK\r\n1 40\r\n.\r\n")
             .On("TOP 1 10", "+OK\r\nSubject: one\r\n\r\nbody\r\n.")
             .On("QUIT", "+OK bye"),
         {"CAPA", "USER alice", "PASS secret", "CAPA", "STAT", "UIDL", "LIST", "TOP 1 10", "QUIT"},
         "",
         1},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server server;
        server.AddScript(c.script);
        CSettings settings = AliceOn(server, 5);
        FakeUi ui;
        CPop3 pop3;
        CMailTable table;
        std::string box;
        try {
            CListingPass(pop3, settings, ui).Run(table);
        } catch (const CBlockingSocketException& e) {
            char text[1024];
            e.GetErrorMessage(text, sizeof text);
            box = SjisToUtf8(text);
            pop3.Abandon();
        }
        EXPECT_EQ(box, c.box);
        EXPECT_EQ(table.GetRecordCount(), c.records);
        EXPECT_TRUE(server.WaitForHangUp(0));
        server.Stop();
        std::vector<std::string> commands;
        for (std::string line : server.Received(0)) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            commands.push_back(line);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(server.Errors(), Lines{});
    }
}

TEST(PipelinedListing, SwitchedOffByTheEnvironment) {
    ScopedEnv off("SPOOLIX_PIPELINING", "0");
    const Listed listed = ListWith(Assorted(3), true, "", Fault::None, 10);
    std::vector<std::string> expected{"CAPA", "USER alice", "PASS secret", "CAPA", "STAT",
                                      "UIDL",       "LIST 1",      "TOP 1 10", "LIST 2",
                                      "TOP 2 10",   "LIST 3",      "TOP 3 10", "QUIT"};
    EXPECT_EQ(listed.commands, expected);
}

struct WindowCase {
    CPipelineWindow window;
    int least;  // commands the server must see outstanding at some time
    int most;   // and may see at most
};

TEST(PipelinedListing, KeepsWithinItsWindow) {
    FakePop3Server server;
    // Messages of about 300 bytes: a TOP reply is reckoned at that much once
    // LIST has given the sizes, at 5 KB before.
    server.UseMailbox(Messages(300));
    server.OfferPipelining();
    CSettings settings = AliceOn(server, 5);
    const size_t reply = TopReplyEstimate(static_cast<long>(Message(1, "message 1").size()), 10);
    const WindowCase cases[] = {
        // CAPA, STAT, UIDL and LIST share the opening's write whatever the
        // window of the TOPs; the QUIT goes behind the last TOP.
        {CPipelineWindow{8}, 5, 8},
        {CPipelineWindow{64}, 32, 64},
        {CPipelineWindow{1000}, 150, 300 + 3},
        {CPipelineWindow{1000, 10 * reply}, 6, 11},
        {CPipelineWindow{1000, 2 * reply}, 4, 4},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.window.m_nCommands) + " commands, " +
                     std::to_string(c.window.m_nReplyBytes) + " bytes");
        const int connection = server.ConnectionCount();
        CPop3 pop3;
        FakeUi ui;
        CMailTable table;
        CListingPass pass(pop3, settings, ui);
        pass.SetWindow(c.window);
        ASSERT_EQ(pass.Run(table), CListingPass::Outcome::Listed);
        EXPECT_EQ(table.GetRecordCount(), 300);
        ASSERT_TRUE(server.WaitForHangUp(connection));
        EXPECT_LE(server.MostOutstanding(connection), c.most);
        EXPECT_GE(server.MostOutstanding(connection), c.least) << "it did pipeline";
    }
}

TEST(PipelinedListing, ServerThatStopsReadingUntilItsRepliesAreRead) {
    // More commands than the connection's buffers hold (the client's send
    // buffer is held small, as on a slow link), and a server that reads no
    // command while 4 KB of its output wait unread: a client that wrote its
    // commands before reading the replies would wait for ever. With the
    // window the server's capabilities give, and with one of every command.
    constexpr int kCount = 20000;
    Lines messages;
    for (int i = 1; i <= kCount; ++i) messages.push_back("Subject: " + std::to_string(i) + "\r\n");
    for (const bool everyCommand : {false, true}) {
        SCOPED_TRACE(everyCommand ? "a window of every command" : "the window of the capabilities");
        FakePop3Server server;
        server.UseMailbox(messages);
        server.OfferPipelining();
        CPop3 pop3;
        server.SetReadGate([&pop3, small = false]() mutable {
            if (!small) {
                int bytes = 4096;
                ::setsockopt(pop3.m_hSocket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
                small = true;
            }
            int unread = 0;
            return ::ioctl(pop3.m_hSocket, FIONREAD, &unread) != 0 || unread < 4096;
        });
        CSettings settings = AliceOn(server, 10);
        settings.m_nBodyLines = 0;
        FakeUi ui;
        CMailTable table;
        CListingPass pass(pop3, settings, ui);
        if (everyCommand) pass.SetWindow(kCount);
        ASSERT_EQ(pass.Run(table), CListingPass::Outcome::Listed);
        ASSERT_EQ(table.GetRecordCount(), kCount);
        EXPECT_EQ(table.GetAt(kCount - 1)->m_strSubject, std::to_string(kCount));
    }
}

struct ScanCase {
    const char* name;
    std::string listing;  // the reply to LIST after "+OK"
    const char* box;      // UTF-8
};

TEST(PipelinedListing, ListingThatDoesNotAddUpEndsThePassNamingTheLine) {
    const ScanCase cases[] = {
        {"a message left out", "1 120\r\n3 300\r\n.\r\n",
         "CPop3::List()\n LISTの応答に 2番のメールがありません: 3 300 error"},
        {"ends early", "1 120\r\n2 200\r\n.\r\n",
         "CPop3::List()\n LISTの応答に 3番のメールがありません: . error"},
        {"not number size", "1 120\r\n2 many\r\n3 300\r\n.\r\n",
         "CPop3::List()\n LISTの応答が正しくありません: 2 many error"},
        {"no size", "1\r\n.\r\n", "CPop3::List()\n LISTの応答が正しくありません: 1 error"},
        {"out of order", "2 200\r\n1 120\r\n3 300\r\n.\r\n",
         "CPop3::List()\n LISTの応答に 1番のメールがありません: 2 200 error"},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server server;
        server.AddScript(FakePop3Server::Script()
                             .Line("+OK ready")
                             .Expect("CAPA")
                             .Send("+OK\r\nPIPELINING\r\n.\r\n")
                             .On("USER alice", "+OK")
                             .On("PASS secret", "+OK")
                             .Expect("CAPA")
                             .Send("+OK\r\nPIPELINING\r\n.\r\n")
                             .On("STAT", "+OK 3 620")
                             .On("UIDL", "-ERR no unique-ids here")
                             .Expect("LIST")
                             .Send("+OK\r\n" + c.listing));
        CSettings settings = AliceOn(server, 5);
        FakeUi ui;
        CSpoolixDoc doc(settings, ui);
        doc.ConnectToServer(false);
        ASSERT_EQ(ui.boxes.size(), 1u);
        const std::string box = SjisToUtf8(ui.boxes[0].text);
        EXPECT_EQ(box.substr(box.find("\r\n\r\n") + 4), c.box) << "after the opening sentence";
        EXPECT_FALSE(doc.m_bConnected);
        EXPECT_EQ(doc.GetRecordCount(), 0);
        EXPECT_TRUE(server.WaitForHangUp(0)) << "closed at once";
    }
}

TEST(PipelinedConversation, ListingThenDeletionAsTheTranscriptShowsThem) {
    FakePop3Server server;
    server.AddScripts(FakePop3Server::LoadScripts(SPOOLIX_TEST_DATA_DIR
                                                  "/pop3/pipelined-listing-then-deletion.txt"));
    CSettings settings = AliceOn(server, 5);
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.ConnectToServer(false);
    ASSERT_TRUE(doc.m_bConnected);
    ASSERT_EQ(doc.GetMailCount(), 3);
    EXPECT_EQ(doc.GetMail(0)->m_strBody, ".dotted\r\n") << "the stuffing dot is gone";
    EXPECT_EQ(doc.GetMail(1)->m_nSize, 110);
    EXPECT_TRUE(doc.GetMail(1)->m_bRead);
    EXPECT_EQ(doc.GetMail(2)->m_strSubject, "third");
    doc.MarkForDeletion(0);
    doc.MarkForDeletion(2);
    EXPECT_TRUE(doc.DeleteMarkedMail());
    ASSERT_EQ(doc.GetMailCount(), 1);
    EXPECT_EQ(doc.GetMail(0)->m_strMessageId, "<2@example.com>");
    ASSERT_TRUE(server.WaitForHangUp(1));
    EXPECT_EQ(server.Errors(), Lines{});
}

}  // namespace
