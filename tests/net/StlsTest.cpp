// pop3:// against fake servers: POP3 in the clear up to STLS, then the
// TLS front's handshake and the plain server behind it, which records what
// crossed the TLS layer. The user ID and password must never go out before
// the handshake and the certificate check have succeeded.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mail/CodePage.h"
#include "net/Capabilities.h"
#include "net/Pop3.h"
#include "net/Thrown.h"
#include "net/TlsFixture.h"
#include "support/FakePop3Server.h"
#include "support/FakeTlsServer.h"

namespace {

using Lines = FakePop3Server::Lines;
using Script = FakePop3Server::Script;
using Stls = FakeTlsServer::Options::Stls;

const std::vector<std::string> kCapaThenStls = {"CAPA", "STLS"};

class StlsUpgrade : public Tls {};

TEST_F(StlsUpgrade, ListsByNameAndByAddressThroughStls) {
    m_pop.UseMailbox({kMessage, kMessage});
    FakeTlsServer& tls = StartStls(LocalCertificate());
    for (const char* host : {"localhost", "127.0.0.1"}) {
        CPop3 pop;
        ListMailbox(pop, tls.Setting(host), 2);
    }
    EXPECT_EQ(tls.Handshakes(), 2);
    EXPECT_EQ(tls.ServerNames(), (std::vector<std::string>{"localhost", ""}));
    EXPECT_EQ(tls.PlainReceived(), (std::vector<std::string>{"CAPA", "STLS", "CAPA", "STLS"}));
    std::vector<std::string> commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], "CAPA") << "asked again inside TLS";
    EXPECT_EQ(commands[1], "USER alice");
}

// What the server offers inside TLS replaces what it offered in the clear,
// and is kept for the rest of the conversation.
TEST_F(StlsUpgrade, CapabilitiesInsideTlsAreKept) {
    m_pop.AddScript(Script()
                        .Line("+OK greeting of the plain server, not passed on")
                        .Expect("CAPA")
                        .Send("+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\nUSER\r\n.\r\n")
                        .On("USER alice", "+OK")
                        .On("PASS secret", "+OK")
                        .On("QUIT", "+OK"));
    FakeTlsServer& tls = StartStls(LocalCertificate());
    CPop3 pop;
    pop.Connect(tls.Setting("localhost"), 5);
    ASSERT_NE(pop.KnownCapabilities(), nullptr);
    EXPECT_EQ(pop.KnownCapabilities()->Lines(),
              (std::vector<std::string>{"TOP", "UIDL", "PIPELINING", "USER"}));
    EXPECT_FALSE(pop.KnownCapabilities()->Has("STLS"));
    pop.Authenticate("alice", "secret");
    EXPECT_TRUE(pop.KnownCapabilities()->Has("PIPELINING"));
    pop.Quit();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"CAPA", "USER alice", "PASS secret", "QUIT"}));
    EXPECT_EQ(m_pop.Errors(), Lines{});
}

TEST_F(StlsUpgrade, CapaRefusedInsideTlsStillLogsIn) {
    m_pop.UseMailbox({kMessage});
    m_pop.InjectFault(0, "CAPA", FakePop3Server::Fault::Negative);  // inside TLS
    FakeTlsServer& tls = StartStls(LocalCertificate());
    CPop3 pop;
    pop.Connect(tls.Setting("localhost"), 5);
    EXPECT_EQ(pop.KnownCapabilities(), nullptr) << "the list of the clear part no longer counts";
    pop.Authenticate("alice", "secret");
    pop.Quit();
}

TEST_F(StlsUpgrade, PlainAndImplicitTlsConnectionsDoNotAskForCapabilities) {
    m_pop.UseMailbox({kMessage});
    FakeTlsServer& tls = StartTls(LocalCertificate());
    CPop3 pop;
    pop.Connect(tls.Setting("localhost"), 5);
    EXPECT_EQ(pop.KnownCapabilities(), nullptr);
    pop.Authenticate("alice", "secret");
    pop.Quit();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"USER alice", "PASS secret", "QUIT"}));
}

// Servers that cannot or will not upgrade: the conversation ends before
// USER, with a message that says what to do, and never goes on in the clear.
TEST(StlsRefused, ConversationEndsBeforeUser) {
    const std::string noStls =
        "CPop3::Connect()\n サーバーはSTLSに対応していません。TLSのポートなら pop3s://、"
        "信頼できるネットワークで暗号化なしなら pop3:// を付けずに指定してください error";
    struct Case {
        const char* what;
        Script script;
        std::string text;
        Lines received;
    };
    const Case cases[] = {
        {"STLS not listed",
         Script().Line("+OK ready").Expect("CAPA").Send("+OK\r\nUSER\r\nTOP\r\n.\r\n"),
         noStls,
         {"CAPA\r\n"}},
        {"CAPA unknown",
         Script().Line("+OK ready").On("CAPA", "-ERR unknown command"),
         noStls,
         {"CAPA\r\n"}},
        {"STLS refused",
         Script()
             .Line("+OK ready")
             .Expect("CAPA")
             .Send("+OK\r\nSTLS\r\nUSER\r\n.\r\n")
             .On("STLS", "-ERR [SYS/TEMP] TLS is not available now"),
         "CPop3::Connect()\n STLSを拒否されました: -ERR [SYS/TEMP] TLS is not available now\r\n "
         "error",
         {"CAPA\r\n", "STLS\r\n"}},
        {"greeting negative",
         Script().Line("-ERR too many connections"),
         "CPop3::Connect()\n -ERR too many connections error",
         {}},
    };
    for (const Case& c : cases) {
        FakePop3Server server;
        server.AddScript(c.script);
        CPop3 pop;
        CBlockingSocketException e =
            Thrown([&] { pop.Connect("pop3://127.0.0.1:" + std::to_string(server.Port()), 5); });
        EXPECT_EQ(SjisToUtf8(e.GetErrorMessage()), c.text) << c.what;
        EXPECT_EQ(pop.m_hSocket, -1) << c.what;
        EXPECT_TRUE(server.WaitForHangUp(0)) << c.what;
        EXPECT_EQ(server.Received(0), c.received) << c.what;
        EXPECT_EQ(server.Errors(), Lines{}) << c.what;
    }
}

// Fake replies sent after "+OK" to STLS, before the handshake, as an
// attacker in between would add them: had the client read them, CAPA, USER,
// PASS and STAT would have taken them as their replies and STAT would
// report 5 messages.
std::string FakeReplies() { return "+OK\r\n.\r\n+OK\r\n+OK\r\n+OK 5 500\r\n"; }

TEST_F(StlsUpgrade, BytesInTheSameWriteAsTheStlsReplyAreDropped) {
    m_pop.UseMailbox({kMessage, kMessage});
    Stls stls;
    stls.sameWrite = FakeReplies();
    FakeTlsServer& tls = StartStls(LocalCertificate(), stls);
    CPop3 pop;
    ListMailbox(pop, tls.Setting("localhost"), 2);
    EXPECT_EQ(tls.PlainReceived(), kCapaThenStls);
    std::vector<std::string> commands = Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "CAPA");
    EXPECT_EQ(commands[1], "USER alice");
}

// More than the receive buffer takes: the rest waits in the socket, and the
// handshake must not read it as the server's first TLS bytes. The client is
// held back until all of it has arrived.
TEST_F(StlsUpgrade, BytesLeftInTheSocketAfterTheStlsReplyAreDropped) {
    m_pop.UseMailbox({kMessage});
    Stls stls;
    stls.replyDelayMs = 100;
    std::string flood;
    while (flood.size() < static_cast<size_t>(CPop3::kBufferSize) + 5000) flood += FakeReplies();
    stls.sameWrite = flood;
    FakeTlsServer& tls = StartStls(LocalCertificate(), stls);
    int holds = 0;
    CBlockingSocket::SetWaitHook([&] {
        if (holds++ < 3) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    CPop3 pop;
    ListMailbox(pop, tls.Setting("localhost"), 1);
    CBlockingSocket::SetWaitHook({});
    EXPECT_GT(holds, 0) << "the client waited for the STLS reply";
    EXPECT_EQ(tls.Handshakes(), 1);
}

// Bytes in a write of their own may reach the client before or after it
// has dropped what it holds: then they break the handshake, which fails
// cleanly with nothing sent inside TLS.
TEST_F(StlsUpgrade, BytesInALaterWriteAreDroppedOrEndTheConversationCleanly) {
    m_pop.UseMailbox({kMessage, kMessage});
    Stls stls;
    stls.nextWrite = FakeReplies();
    FakeTlsServer& tls = StartStls(LocalCertificate(), stls);
    for (int attempt = 0; attempt < 5; ++attempt) {
        CPop3 pop;
        try {
            pop.Connect(tls.Setting("localhost"), 5);
        } catch (const CBlockingSocketException& e) {
            EXPECT_TRUE(Text(e).starts_with(
                "CPop3::Connect()\n TLS: STLSの後、サーバーがTLSで応答しませんでした ("))
                << Text(e);
            EXPECT_EQ(pop.m_hSocket, -1);
            continue;
        }
        pop.Authenticate("alice", "secret");
        int count = 0;
        long octets = 0;
        pop.Stat(&count, &octets);
        EXPECT_EQ(count, 2);
        pop.Quit();
    }
    ASSERT_TRUE(tls.WaitForEnded(5));
    for (size_t i = 0; i < tls.PlainReceived().size(); ++i) {
        EXPECT_EQ(tls.PlainReceived()[i], kCapaThenStls[i % 2]) << i;
    }
    std::vector<std::string> commands = Commands();
    ASSERT_EQ(commands.size() % 5, 0u);
    for (size_t i = 0; i < commands.size(); i += 5) {
        EXPECT_EQ(commands[i], "CAPA") << i;
        EXPECT_EQ(commands[i + 1], "USER alice") << i;
    }
}

TEST_F(StlsUpgrade, CertificateForAnotherNameIsRefusedBeforeUser) {
    m_pop.UseMailbox({kMessage});
    FakeTlsServer& tls = StartStls(Certificate("other", {"other.example"}));
    CPop3 pop;
    CBlockingSocketException e = Thrown([&] { pop.Connect(tls.Setting("localhost"), 5); });
    EXPECT_EQ(Text(e),
              "CPop3::Connect()\n TLS: サーバー証明書の対象は DNS:other.example で、接続先 "
              "DNS:localhost を含みません (hostname mismatch) error");
    EXPECT_EQ(pop.m_hSocket, -1);
    ASSERT_TRUE(tls.WaitForEnded(1));
    EXPECT_EQ(tls.Handshakes(), 0);
    EXPECT_EQ(tls.PlainReceived(), kCapaThenStls);
    EXPECT_EQ(m_pop.ConnectionCount(), 0) << "nothing was sent inside TLS";
}

// "+OK" to STLS, then silence: the handshake waits as long as the implicit
// TLS one, calls the wait hook while it waits, and a hook that gives up
// ends it with the socket closed.
TEST_F(StlsUpgrade, StalledHandshakeTimesOutOrIsCancelled) {
    Stls stls;
    stls.stall = true;
    FakeTlsServer& tls = StartStls(LocalCertificate(), stls);
    int calls = 0;
    CBlockingSocket::SetWaitHook([&] { ++calls; });
    CPop3 pop;
    auto start = std::chrono::steady_clock::now();
    CBlockingSocketException e = Thrown([&] { pop.Connect(tls.Setting("localhost"), 1); });
    auto waited = std::chrono::steady_clock::now() - start;
    CBlockingSocket::SetWaitHook({});
    EXPECT_EQ(Text(e),
              "CPop3::Connect()\n TLS: TLSハンドシェイクの応答が時間内にありません "
              "(Receive timeout) error");
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_EQ(pop.m_hSocket, -1);
    EXPECT_GT(calls, 1);

    struct Cancelled : std::runtime_error {
        Cancelled() : std::runtime_error("cancelled") {}
    };
    // Only once STLS has gone out, so that it is the handshake that is given up.
    CBlockingSocket::SetWaitHook([&] {
        if (tls.PlainReceived().size() == 4) throw Cancelled();
    });
    EXPECT_THROW(pop.Connect(tls.Setting("localhost"), 60), Cancelled);
    CBlockingSocket::SetWaitHook({});
    EXPECT_EQ(pop.m_hSocket, -1);
    EXPECT_FALSE(pop.IsTls());
    EXPECT_EQ(tls.PlainReceived(), (std::vector<std::string>{"CAPA", "STLS", "CAPA", "STLS"}));
}

}  // namespace
