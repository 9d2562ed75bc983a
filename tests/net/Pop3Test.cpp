/*
 * Runs CPop3 against a scripted server on the loopback address and checks the commands sent, the
 * values read from replies and the state left after a failure. Most tests start from LoggedIn, the
 * server's half of a login, and LogIn, the client's half, and then add the commands they are
 * about. Two kinds of failure are kept apart: a negative or broken reply closes the socket, while
 * a lost connection or a timeout during a command leaves it open. Top's line count is both input
 * and output, so it has to be set before the call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "mail/CodePage.h"
#include "net/Pop3.h"
#include "net/Thrown.h"
#include "support/FakePop3Server.h"
#include "support/FreePort.h"

namespace {

using Lines = FakePop3Server::Lines;
using Script = FakePop3Server::Script;

// The start of a conversation up to a positive PASS reply.
Script LoggedIn() {
    // The user name and password must match those in LogIn, since the script names the exact
    // command lines it waits for. The script is returned by value, so each caller can chain its
    // own commands to it.
    return Script().Line("+OK ready").On("USER alice", "+OK").On("PASS secret", "+OK logged in");
}

void LogIn(CPop3& pop, const FakePop3Server& server) {
    pop.Connect("127.0.0.1", server.Port(), 5);
    pop.Authenticate("alice", "secret");
}

TEST(Pop3, CommandsGoOnTheWireAsWritten) {
    FakePop3Server server;
    server.AddScript(LoggedIn()
                         .On("STAT", "+OK 2 300")
                         .On("LIST 2", "+OK 2 200")
                         .Expect("TOP 2 7")
                         .Send("+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n")
                         .On("DELE 2", "+OK deleted")
                         .On("QUIT", "+OK bye"));
    CPop3 pop;
    LogIn(pop, server);
    int count = 0;
    long octets = 0;
    pop.Stat(&count, &octets);
    long size = 0;
    pop.List(2, &size);
    std::list<std::string> headerLines;
    // Goes out as the 7 of "TOP 2 7" and comes back as the number of body lines received, here 1.
    int lineCount = 7;
    std::string body;
    pop.Top(2, &headerLines, &lineCount, &body);
    pop.Delete(2);
    pop.Quit();
    EXPECT_EQ(pop.m_hSocket, -1) << "Quit closes the socket";
    EXPECT_EQ(count, 2);
    EXPECT_EQ(octets, 300);
    EXPECT_EQ(size, 200);
    EXPECT_EQ(lineCount, 1);
    // The list of received lines is complete only once this conversation has ended, so the wait
    // comes before the comparison. The index 0 means the first connection.
    ASSERT_TRUE(server.WaitForHangUp(0));
    EXPECT_EQ(server.Received(0), (Lines{"USER alice\r\n", "PASS secret\r\n", "STAT\r\n",
                                         "LIST 2\r\n", "TOP 2 7\r\n", "DELE 2\r\n", "QUIT\r\n"}));
    EXPECT_EQ(server.Errors(), Lines{});
}

TEST(Pop3, ConnectSetsTheReplyTimeout) {
    FakePop3Server server;
    server.AddScript(Script().Line("+OK"));
    CPop3 pop;
    EXPECT_EQ(pop.m_nRecvTimeout, 120);
    EXPECT_EQ(pop.m_nRecvCount, 0);
    // The third argument replaces the default of 120 and stays in the object, where it holds for
    // the replies to later commands as well.
    pop.Connect("127.0.0.1", server.Port(), 33);
    EXPECT_EQ(pop.m_nRecvTimeout, 33);
}

// Every command's negative reply: the socket is closed (once) and the text is
// the check text, a line break, a space, the reply line and " error".
TEST(Pop3, NegativeReplyOfEveryCommandClosesAndThrows) {
    struct Case {
        const char* name;
        Script script;
        // The port is a parameter because the server is made in the loop below, after the table of
        // cases.
        std::function<void(CPop3&, int port)> run;
        std::string text;
    };
    std::list<std::string> lines;
    std::string body;
    // Serves twice: it makes the 10 in "TOP 4 10", and the last check of the test needs it
    // unchanged after the refusal.
    int lineCount = 10;
    int count = 0;
    long number = 0;
    // Scripts give the replies without a line end and the server adds it; the expected texts show
    // that it is removed again before " error" follows. USER and PASS share the text
    // "CPop3::Authenticate()", so only the reply tells which of them was refused.
    const Case cases[] = {
        {"greeting", Script().Line("-ERR busy"),
         [](CPop3& pop, int port) { pop.Connect("127.0.0.1", port, 5); },
         "CPop3::Connect()\n -ERR busy error"},
        {"USER", Script().Line("+OK").On("USER alice", "-ERR no such user"),
         [](CPop3& pop, int port) {
             pop.Connect("127.0.0.1", port, 5);
             pop.Authenticate("alice", "secret");
         },
         "CPop3::Authenticate()\n -ERR no such user error"},
        {"PASS", Script().Line("+OK").On("USER alice", "+OK").On("PASS secret", "-ERR [AUTH] no"),
         [](CPop3& pop, int port) {
             pop.Connect("127.0.0.1", port, 5);
             pop.Authenticate("alice", "secret");
         },
         "CPop3::Authenticate()\n -ERR [AUTH] no error"},
        {"STAT", LoggedIn().On("STAT", "-ERR locked"),
         [&](CPop3& pop, int port) {
             pop.Connect("127.0.0.1", port, 5);
             pop.Authenticate("alice", "secret");
             pop.Stat(&count, &number);
         },
         "CPop3::Stat()\n -ERR locked error"},
        {"LIST", LoggedIn().On("LIST 4", "-ERR no such message"),
         [&](CPop3& pop, int port) {
             pop.Connect("127.0.0.1", port, 5);
             pop.Authenticate("alice", "secret");
             pop.List(4, &number);
         },
         "CPop3::List()\n -ERR no such message error"},
        {"TOP", LoggedIn().On("TOP 4 10", "-ERR no such message"),
         [&](CPop3& pop, int port) {
             pop.Connect("127.0.0.1", port, 5);
             pop.Authenticate("alice", "secret");
             pop.Top(4, &lines, &lineCount, &body);
         },
         "CPop3::Top()\n -ERR no such message error"},
        {"DELE", LoggedIn().On("DELE 4", "-ERR already deleted"),
         [](CPop3& pop, int port) {
             pop.Connect("127.0.0.1", port, 5);
             pop.Authenticate("alice", "secret");
             pop.Delete(4);
         },
         "CPop3::Delete()\n -ERR already deleted error"},
        {"QUIT", LoggedIn().On("QUIT", "-ERR cannot expunge"),
         [](CPop3& pop, int port) {
             pop.Connect("127.0.0.1", port, 5);
             pop.Authenticate("alice", "secret");
             pop.Quit();  // a second close would throw "Close" instead
         },
         "CPop3::Quit()\n -ERR cannot expunge error"},
    };
    for (const Case& c : cases) {
        FakePop3Server server;
        server.AddScript(c.script);
        CPop3 pop;
        CBlockingSocketException e = Thrown([&] { c.run(pop, server.Port()); });
        EXPECT_EQ(e.GetErrorMessage(), c.text) << c.name;
        // A refusal is an answer of the server and not a failed socket call, so no socket error
        // number goes with it.
        EXPECT_EQ(e.m_nSocketError, 0) << c.name;
        EXPECT_EQ(pop.m_hSocket, -1) << c.name;
        EXPECT_TRUE(server.WaitForHangUp(0)) << c.name;
    }
    EXPECT_EQ(lineCount, 10) << "a refused TOP leaves the wanted count";
}

// Where "+OK" may stand, and what makes a reply negative.
// A reply is positive when it begins with "+OK" and negative when it begins
// with "-ERR" (RFC 1939); anything else is a broken answer, named in the text.
TEST(Pop3, ReplyIsPositiveOrNegativeByItsFirstCharacters) {
    enum Kind { kPositive, kNegative, kBroken };
    struct Case {
        std::string greeting;
        Kind kind;
    };
    // The position decides, not the mere presence of "+OK": "-ERR try later, +OK tomorrow" is
    // negative and "hello +OK" is broken. Letter case counts too, so "+ok ready" is broken. The
    // entry with a NUL passes its length of 5, as the literal would otherwise end after the X.
    const Case cases[] = {
        {"+OK ready", kPositive},
        {"+OK", kPositive},
        {"-ERR busy", kNegative},
        {"-ERR try later, +OK tomorrow", kNegative},
        {"hello +OK", kBroken},
        {"*+OK*", kBroken},
        {"* auth failed, contact +OK admin", kBroken},
        {std::string("X\0+OK", 5), kBroken},
        {"OK", kBroken},
        {"+ok ready", kBroken},
        {"", kBroken},
    };
    for (const Case& c : cases) {
        FakePop3Server server;
        server.AddScript(Script().Line(c.greeting));
        CPop3 pop;
        // A positive greeting throws nothing, so it is checked here and the exception checks below
        // are skipped.
        if (c.kind == kPositive) {
            EXPECT_NO_THROW(pop.Connect("127.0.0.1", server.Port(), 5)) << c.greeting;
            EXPECT_NE(pop.m_hSocket, -1) << c.greeting;
            continue;
        }
        CBlockingSocketException e = Thrown([&] { pop.Connect("127.0.0.1", server.Port(), 5); });
        std::string shown = c.greeting;
        // A NUL in the reply is expected as the four characters \x00, which makes "X\x00+OK" of
        // the five bytes sent. Otherwise the message would seem to end there for a reader that
        // stops at a NUL.
        if (const size_t nul = shown.find('\0'); nul != std::string::npos) {
            shown.replace(nul, 1, "\\x00");
        }
        // A broken reply gets an extra phrase in front of it, in Shift-JIS like the program's
        // other Japanese texts; a negative one is quoted alone. The server's own bytes are put in
        // unconverted.
        const std::string expected =
            c.kind == kNegative
                ? "CPop3::Connect()\n " + c.greeting + " error"
                : "CPop3::Connect()\n " + Utf8ToSjis("サーバーの応答が正しくありません: ") + shown +
                      " error";
        EXPECT_EQ(e.GetErrorMessage(), expected) << c.greeting;
        // The flag lets a caller tell a broken answer from a plain refusal, since both arrive as
        // the same exception type and both close the socket.
        EXPECT_EQ(pop.GetProgress().m_bBroken, c.kind == kBroken) << c.greeting;
        EXPECT_EQ(pop.m_hSocket, -1) << c.greeting;
    }
}

TEST(Pop3, NegativeReplyTextIsCutTo1023Bytes) {
    FakePop3Server server;
    const std::string reply = "-ERR " + std::string(3000, 'z');
    server.AddScript(LoggedIn().On("STAT", reply));
    CPop3 pop;
    LogIn(pop, server);
    int count = 0;
    long octets = 0;
    CBlockingSocketException e = Thrown([&] { pop.Stat(&count, &octets); });
    // The limit covers the whole text, prefix included. "CPop3::Stat()\n " takes 15 bytes, so 1008
    // bytes of the reply are left: "-ERR " and 1003 of the 3000 letters.
    EXPECT_EQ(e.m_strOperation.size(), 1023u);
    EXPECT_EQ(e.m_strOperation, ("CPop3::Stat()\n " + reply).substr(0, 1023));
}

TEST(Pop3, StatAndListReadTheNumbersOfTheReply) {
    struct Case {
        const char* reply;
        int count;    // -7: unchanged
        long octets;  // -7: unchanged
    };
    // Numbers are read from left to right after the first word, and reading stops at the first
    // thing that is not one; an output whose number was not reached keeps its old value. "+OK 3y
    // 1200" gives the count 3, then the y ends the reading and octets stays -7. "+OKAY 5 10" shows
    // that the first word need not be exactly "+OK". The value 99999999999 needs a 64-bit long.
    const Case stat[] = {
        {"+OK 3 1200", 3, 1200},
        {"+OK", -7, -7},
        {"+OK 3", 3, -7},
        {"+OK\t3\t1200 extra", 3, 1200},
        {"+OK x 1200", -7, -7},
        {"+OK 3 y", 3, -7},
        {"+OK 3y 1200", 3, -7},
        {"+OK -2 99999999999", -2, 99999999999L},
        {"+OKAY 5 10", 5, 10},
    };
    for (const Case& c : stat) {
        FakePop3Server server;
        server.AddScript(LoggedIn().On("STAT", c.reply));
        CPop3 pop;
        LogIn(pop, server);
        int count = -7;
        long octets = -7;
        pop.Stat(&count, &octets);
        EXPECT_EQ(count, c.count) << c.reply;
        EXPECT_EQ(octets, c.octets) << c.reply;
    }
    // The count column is a filler here and is not checked. The first number is not used but must
    // be readable: "+OK seven 4096" leaves the size at -7.
    const Case list[] = {
        {"+OK 7 4096", 0, 4096},  // the echoed number is not compared
        {"+OK 7", 0, -7},          {"+OK", 0, -7},
        {"+OK seven 4096", 0, -7}, {"+OK 7 4096 octets", 0, 4096},
    };
    for (const Case& c : list) {
        FakePop3Server server;
        server.AddScript(LoggedIn().On("LIST 3", c.reply));
        CPop3 pop;
        LogIn(pop, server);
        long size = -7;
        pop.List(3, &size);
        EXPECT_EQ(size, c.octets) << c.reply;
    }
}

// What Top makes of the lines of a TOP reply.
TEST(Pop3, TopSplitsHeaderAndBodyAsReceived) {
    // The field wanted is the line count put into the TOP command, and count is what Top must
    // store in the same variable afterwards.
    struct Case {
        const char* name;
        int wanted;
        std::string reply;  // after "+OK\r\n"
        Lines header;
        std::string body;
        int count;
    };
    // Only a line that is exactly "\r\n" ends the header, so after a bare "\n" the text "body"
    // still counts as header. A line starting with two dots loses one: "..dotted" becomes
    // ".dotted" and ".." becomes ".". A line starting with a single dot ends the reply, even with
    // text after it as in ".end". The empty line between header and body is neither stored nor
    // counted, but empty lines inside the body are.
    const Case cases[] = {
        {"header and body",
         10,
         "From: a@b\r\nSubject: s\r\n\r\nline 1\r\nline 2\r\n.\r\n",
         {"From: a@b\r\n", "Subject: s\r\n"},
         "line 1\r\nline 2\r\n",
         2},
        {"folded header lines stay separate",
         10,
         "Subject: a\r\n b\r\n\r\nx\r\n.\r\n",
         {"Subject: a\r\n", " b\r\n"},
         "x\r\n",
         1},
        {"a bare LF is not the empty line",
         10,
         "From: a@b\r\n\nbody\r\n.\r\n",
         {"From: a@b\r\n", "\n", "body\r\n"},
         "",
         0},
        {"the stuffing dot is removed, in the header too",
         10,
         "..Hidden: h\r\n\r\n..dotted\r\nafter\r\n...\r\n..\r\n.\r\n",
         {".Hidden: h\r\n"},
         ".dotted\r\nafter\r\n..\r\n.\r\n",
         4},
        {"no empty line", 10, "H: 1\r\nH: 2\r\n.\r\n", {"H: 1\r\n", "H: 2\r\n"}, "", 0},
        {"zero lines wanted", 0, "H: 1\r\n\r\n.\r\n", {"H: 1\r\n"}, "", 0},
        {"empty lines in the body count",
         5,
         "H: 1\r\n\r\n\r\nx\r\n\r\n.\r\n",
         {"H: 1\r\n"},
         "\r\nx\r\n\r\n",
         3},
        {"a line with a single leading dot ends the reply",
         10,
         "H: 1\r\n.end\r\n",
         {"H: 1\r\n"},
         "",
         0},
    };
    for (const Case& c : cases) {
        FakePop3Server server;
        server.AddScript(LoggedIn()
                             .Expect("TOP 5 " + std::to_string(c.wanted))
                             .Send("+OK\r\n" + c.reply)
                             .On("QUIT", "+OK"));
        CPop3 pop;
        LogIn(pop, server);
        // Both outputs start filled to show the difference between them: header lines are appended
        // after what the list holds, while the body is replaced, even by an empty one.
        std::list<std::string> headerLines = {"kept\r\n"};
        std::string body = "stale";
        int lineCount = c.wanted;
        pop.Top(5, &headerLines, &lineCount, &body);
        Lines expectedHeader = {"kept\r\n"};
        expectedHeader.insert(expectedHeader.end(), c.header.begin(), c.header.end());
        EXPECT_EQ(Lines(headerLines.begin(), headerLines.end()), expectedHeader) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
        EXPECT_EQ(lineCount, c.count) << c.name;
        // Lines of the TOP reply left unread would be taken for the answer to QUIT. A leftover "."
        // line, for one, does not begin with "+OK" and would make Quit throw.
        EXPECT_NO_THROW(pop.Quit()) << c.name << ": the reply was read to its end";
    }
}

TEST(Pop3, ConnectionClosedInsideTopKeepsWhatWasStored) {
    FakePop3Server server;
    server.AddScript(
        LoggedIn().Expect("TOP 1 10").Send("+OK\r\nSubject: s\r\n\r\nline 1\r\nline ").Cut());
    CPop3 pop;
    LogIn(pop, server);
    std::list<std::string> headerLines;
    std::string body;
    int lineCount = 10;
    // Top stores each line as it comes, so the outputs are partly filled when it throws: the
    // header line, one body line and the count 1. The piece "line " never got its line feed and is
    // dropped.
    CBlockingSocketException e = Thrown([&] { pop.Top(1, &headerLines, &lineCount, &body); });
    EXPECT_EQ(e.GetErrorMessage(), "ReadHeaderLine error");
    EXPECT_EQ(headerLines, (std::list<std::string>{"Subject: s\r\n"}));
    EXPECT_EQ(body, "line 1\r\n");
    EXPECT_EQ(lineCount, 1);
    EXPECT_NE(pop.m_hSocket, -1) << "a transport failure leaves the socket open";
}

TEST(Pop3, NoReplyWithinTheTimeoutGivesReceiveTimeout) {
    FakePop3Server server;
    server.AddScript(LoggedIn().Expect("STAT").Stall());
    CPop3 pop;
    // LogIn is not used because it sets the timeout to 5; the 1 given here is what Stat waits
    // later, while the server stays silent.
    pop.Connect("127.0.0.1", server.Port(), 1);
    pop.Authenticate("alice", "secret");
    int count = 0;
    long octets = 0;
    CBlockingSocketException e = Thrown([&] { pop.Stat(&count, &octets); });
    EXPECT_EQ(e.GetErrorMessage(), "Receive timeout error");
    EXPECT_NE(pop.m_hSocket, -1);
}

TEST(Pop3, RefusedConnectionGivesConnectError) {
    // Gives a port number nobody listens on, or 0 when none was found; without one the test would
    // prove nothing.
    int port = FreePort();
    ASSERT_NE(port, 0);
    CPop3 pop;
    CBlockingSocketException e = Thrown([&] { pop.Connect("127.0.0.1", port, 5); });
    EXPECT_EQ(e.m_strOperation, "Connect");
    // Here the operating system refused the call, so its error number must be kept. Just being
    // non-zero is checked, as the number differs between platforms.
    EXPECT_NE(e.m_nSocketError, 0);
}

TEST(Pop3, UnknownHostGivesGetHostByName) {
    CPop3 pop;
    // The top-level domain "invalid" is reserved and never resolves, so the lookup fails without
    // depending on a real host.
    CBlockingSocketException e = Thrown([&] { pop.Connect("no-such-host.invalid", 110, 5); });
    EXPECT_EQ(e.GetErrorMessage(), "GetHostByName error");
    EXPECT_EQ(pop.m_hSocket, -1) << "the name is looked up before a socket is made";
}

// The listing conversation of a document and the deletion conversation after
// it, from the scripts in tests/data/pop3.
TEST(Pop3, ListingThenDeletionConversations) {
    FakePop3Server server;
    // The file holds one script for each connection, used in order: the first for the listing, the
    // second for the deletion. The path is joined from two neighbouring literals, so the macro
    // must expand to a string literal.
    server.AddScripts(
        FakePop3Server::LoadScripts(SPOOLIX_TEST_DATA_DIR "/pop3/listing-then-deletion.txt"));
    CPop3 pop;
    LogIn(pop, server);
    int count = 0;
    long octets = 0;
    pop.Stat(&count, &octets);
    // This has to be an ASSERT: the vectors below have two elements, and a larger count would
    // index past their end in the loop.
    ASSERT_EQ(count, 2);
    std::vector<std::list<std::string>> headers(2);
    std::vector<std::string> bodies(2);
    // Each element starts at 10, the lines wanted, and is overwritten with the lines received: 2
    // for the first message and 1 for the second.
    std::vector<int> lineCounts(2, 10);
    for (int n = 1; n <= count; ++n) {
        long size = 0;
        pop.List(n, &size);
        pop.Top(n, &headers[n - 1], &lineCounts[n - 1], &bodies[n - 1]);
    }
    pop.Quit();
    EXPECT_EQ(headers[0], (std::list<std::string>{"Message-ID: <1@example.com>\r\n",
                                                  "Subject: first\r\n", "Status: RO\r\n"}));
    EXPECT_EQ(bodies[0], "line 1\r\n.dotted\r\n");
    EXPECT_EQ(lineCounts[0], 2);
    EXPECT_EQ(headers[1],
              (std::list<std::string>{"Message-ID: <2@example.com>\r\n", "Subject: second\r\n"}));
    EXPECT_EQ(bodies[1], "only line\r\n");
    EXPECT_EQ(lineCounts[1], 1);

    // The same object connects again after Quit, so nothing left from the first conversation, such
    // as buffered bytes or the old socket, may disturb the second.
    LogIn(pop, server);
    pop.Stat(&count, &octets);
    long size = 0;
    pop.List(2, &size);
    std::list<std::string> again;
    std::string body;
    // Asks for a single body line, seen below as "TOP 2 1". The header must still come whole and
    // equal the one from the listing.
    int one = 1;
    pop.Top(2, &again, &one, &body);
    EXPECT_EQ(again, headers[1]);
    pop.Delete(2);
    pop.Quit();
    // The index 1 is the second connection; the first has its own record under 0.
    ASSERT_TRUE(server.WaitForHangUp(1));
    EXPECT_EQ(server.Received(1), (Lines{"USER alice\r\n", "PASS secret\r\n", "STAT\r\n",
                                         "LIST 2\r\n", "TOP 2 1\r\n", "DELE 2\r\n", "QUIT\r\n"}));
    EXPECT_EQ(server.Errors(), Lines{});
}

}  // namespace
