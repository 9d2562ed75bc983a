// The POP3 client's protection against stale state, unsendable logins and
// leaked sockets, and its connection by server setting.
#include <gtest/gtest.h>

#include <string>

#include "mail/CodePage.h"
#include "net/Pop3.h"
#include "net/Thrown.h"
#include "support/FakePop3Server.h"

namespace {

using Lines = FakePop3Server::Lines;
using Script = FakePop3Server::Script;

TEST(Pop3Mends, ReconnectClosesTheOldSocketAndDropsStaleBytes) {
    FakePop3Server server;
    // The first conversation breaks off in the middle of a line...
    server.AddScript(Script().Line("+OK ready").Expect("USER alice").Send("+OK half").Stall());
    // ...and the second server turns the client away.
    server.AddScript(Script().Line("-ERR busy"));
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 1);
    CBlockingSocketException timeout = Thrown([&] { pop.Authenticate("alice", "secret"); });
    EXPECT_EQ(timeout.GetErrorMessage(), "Receive timeout error");
    EXPECT_EQ(pop.m_nRecvCount, 8);
    CBlockingSocketException refused = Thrown([&] { pop.Connect("127.0.0.1", server.Port(), 1); });
    // With "+OK half" still buffered, the greeting would read "+OK half-ERR
    // busy" and pass.
    EXPECT_EQ(refused.GetErrorMessage(), "CPop3::Connect()\n -ERR busy error");
    EXPECT_TRUE(server.WaitForHangUp(0)) << "the first socket was closed";
}

TEST(Pop3Mends, ReconnectAfterATimeoutWorks) {
    FakePop3Server server;
    server.AddScript(Script().Line("+OK ready").Expect("STAT").Send("+OK 1").Stall());
    server.AddScript(Script().Line("+OK again").On("STAT", "+OK 3 30").On("QUIT", "+OK"));
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 1);
    int count = 0;
    long octets = 0;
    Thrown([&] { pop.Stat(&count, &octets); });
    pop.Connect("127.0.0.1", server.Port(), 1);
    pop.Stat(&count, &octets);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(octets, 30);
    pop.Quit();
    EXPECT_TRUE(server.WaitForHangUp(0));
    EXPECT_TRUE(server.WaitForHangUp(1));
}

TEST(Pop3Mends, LoginWithLineBreakOrNulIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::string user;
        std::string password;
    };
    const Case cases[] = {
        {"LF in the user", "alice\nSTAT", "secret"},
        {"CR in the user", "alice\r", "secret"},
        {"CR LF in the password", "alice", "secret\r\nDELE 1"},
        {"NUL in the password", "alice", std::string("sec\0ret", 7)},
        {"NUL in the user", std::string("\0", 1), "secret"},
    };
    const std::string text = Utf8ToSjis(
        "CPop3::Authenticate()\n ユーザーIDまたはパスワードに送信できない文字(改行など)が含まれて"
        "います error");
    for (const Case& c : cases) {
        FakePop3Server server;
        server.AddScript(Script().Line("+OK ready"));
        CPop3 pop;
        pop.Connect("127.0.0.1", server.Port(), 5);
        CBlockingSocketException e = Thrown([&] { pop.Authenticate(c.user, c.password); });
        EXPECT_EQ(e.GetErrorMessage(), text) << c.name;
        pop.Close();
        ASSERT_TRUE(server.WaitForHangUp(0)) << c.name;
        EXPECT_EQ(server.Received(0), Lines{}) << c.name << ": nothing was sent";
    }
}

TEST(Pop3Mends, CStringLoginWithLineBreakIsRefused) {
    FakePop3Server server;
    server.AddScript(Script().Line("+OK ready"));
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    EXPECT_THROW(pop.Authenticate("alice", "x\r\nQUIT"), CBlockingSocketException);
    pop.Close();
    ASSERT_TRUE(server.WaitForHangUp(0));
    EXPECT_EQ(server.Received(0), Lines{});
}

TEST(Pop3Mends, DestructorClosesTheSocket) {
    FakePop3Server server;
    server.AddScript(Script().Line("+OK ready"));
    {
        CPop3 pop;
        pop.Connect("127.0.0.1", server.Port(), 5);
    }
    EXPECT_TRUE(server.WaitForHangUp(0));
}

// The bare forms are plain POP3 (pop3:// is STLS, see StlsTest).
TEST(Pop3Mends, ConnectByServerSetting) {
    FakePop3Server server;
    // The bare form asks what the server offers (for STLS) before anything else.
    server.AddScript(Script().Line("+OK one").On("CAPA", "-ERR unknown").On("QUIT", "+OK"));
    server.AddScript(Script().Line("+OK two").On("CAPA", "-ERR unknown").On("QUIT", "+OK"));
    const std::string port = std::to_string(server.Port());
    for (const std::string& setting : {"127.0.0.1:" + port, "  localhost:" + port + "\t"}) {
        CPop3 pop;
        pop.Connect(setting, 5);
        pop.Quit();
    }
    EXPECT_EQ(server.ConnectionCount(), 2);
    EXPECT_EQ(server.Errors(), Lines{});
}

TEST(Pop3Mends, ConnectRefusesBadSettings) {
    struct Case {
        std::string setting;
        std::string text;  // UTF-8 here, CP932 in the exception
    };
    const Case cases[] = {
        {"mail.example.com:0",
         "CPop3::Connect()\n POPサーバーの指定が正しくありません: mail.example.com:0 error"},
        {"", "CPop3::Connect()\n POPサーバーの指定が正しくありません:  error"},
        {"alice@mail.example.com",
         "CPop3::Connect()\n POPサーバーの指定が正しくありません: alice@mail.example.com error"},
        {"pop3s://mail.example.com/INBOX",
         "CPop3::Connect()\n POPサーバーの指定が正しくありません: pop3s://mail.example.com/INBOX "
         "error"},
    };
    for (const Case& c : cases) {
        CPop3 pop;
        CBlockingSocketException e = Thrown([&] { pop.Connect(c.setting, 5); });
        EXPECT_EQ(e.GetErrorMessage(), Utf8ToSjis(c.text)) << c.setting;
        EXPECT_EQ(pop.m_hSocket, -1) << c.setting;
    }
}

// A negative reply longer than the 1023 bytes kept is cut between two CP932
// characters.
TEST(Pop3Mends, LongNegativeReplyIsCutOnACharacterBoundary) {
    std::string japanese;
    for (int i = 0; i < 600; ++i) japanese += "\x82\xA0";
    FakePop3Server server;
    server.AddScript(Script().Line("-ERR x" + japanese));
    CPop3 pop;
    CBlockingSocketException e = Thrown([&] { pop.Connect("127.0.0.1", server.Port(), 5); });
    // "CPop3::Connect()\n -ERR x" is 24 bytes: 1023 would end inside a
    // character, 1022 keeps whole ones. The shown text, 199 bytes at most,
    // is cut the same way.
    const std::string start = "CPop3::Connect()\n -ERR x";
    EXPECT_EQ(e.m_strOperation, start + japanese.substr(0, 998));
    EXPECT_EQ(e.GetErrorMessage(), start + japanese.substr(0, 168) + " error");
}

}  // namespace
