// TLS under the blocking socket and the POP3 client, against fake servers of
// the test process: a TLS front (FakeTlsServer) relaying to a scripted or
// mailbox-mode FakePop3Server, which records what crossed the TLS layer.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "mail/CodePage.h"
#include "net/Pop3.h"
#include "net/Thrown.h"
#include "net/TlsFixture.h"
#include "support/FakePop3Server.h"
#include "support/FakeTlsServer.h"
#include "support/TestCa.h"

namespace {

using Lines = FakePop3Server::Lines;

// The two hosts reach the same front, and the certificate lists both. SNI carries host names only,
// so the front records an empty name for the conversation opened by address.
TEST_F(Tls, ListsByNameWithSniAndByAddressWithout) {
    m_pop.UseMailbox({kMessage, kMessage});
    FakeTlsServer& tls = StartTls(LocalCertificate());
    for (const char* host : {"localhost", "127.0.0.1"}) {
        CPop3 pop;
        ListMailbox(pop, tls.Setting(host), 2);
    }
    EXPECT_EQ(tls.ServerNames(), (std::vector<std::string>{"localhost", ""}));
    EXPECT_EQ(tls.Handshakes(), 2);
    // The front notices the end of a connection in its own time, so the test waits for both to end
    // before it counts close_notify.
    ASSERT_TRUE(tls.WaitForEnded(2));
    EXPECT_EQ(tls.CloseNotifies(), 2) << "Quit ends TLS with close_notify";
    std::vector<std::string> commands = Commands();
    ASSERT_EQ(commands.size(), 16u);
    EXPECT_EQ(commands[0], "USER alice");
    EXPECT_EQ(commands[7], "QUIT");
}

// Key updates and renegotiations asked for by the server in the middle of
// the conversation: reads then need writes, and the client carries on.
TEST_F(Tls, ServerKeyUpdateAndRenegotiationMidConversation) {
    using Disturbance = FakeTlsServer::Disturbance;
    m_pop.UseMailbox({kMessage, kMessage, kMessage});
    // Renegotiation exists only up to TLS 1.2 and key updates only from TLS 1.3, so the two
    // disturbances cannot share one connection and each gets a front of its own.
    for (Disturbance disturbance : {Disturbance::KeyUpdate, Disturbance::Renegotiate}) {
        SCOPED_TRACE(disturbance == Disturbance::KeyUpdate ? "key update" : "renegotiation");
        FakeTlsServer& tls = StartTls(LocalCertificate(), disturbance);
        CPop3 pop;
        ListMailbox(pop, tls.Setting("localhost"), 3);
        EXPECT_EQ(tls.Handshakes(), 1);
        EXPECT_TRUE(tls.HandshakeFailures().empty());
        // Ends this front before the next one starts. StartTls alone would build the new front
        // while the old one was still alive, because the assignment to m_tls destroys the old one
        // last. The reference tls is dead from here on.
        m_tls.reset();
    }
}

// Each case gives the front one certificate with one defect and expects the exact message,
// OpenSSL's reason in parentheses included. A change in the wording of CPop3 or in the choice of
// reason shows up here.
TEST_F(Tls, RefusedCertificatesEndTheConversationBeforeAnythingIsSent) {
    // A second CA in the same directory. SSL_CERT_FILE names only the fixture's own CA, so what
    // this one issues has an unknown issuer although its names fit.
    TestCa stranger(m_dir.Path(), "stranger");
    const std::string prefix = "CPop3::Connect()\n TLS: ";
    struct Case {
        const char* what;
        TestCa::Issued cert;
        // What the client is told to connect to. Both values reach the same front, but the host
        // decides whether the certificate is searched for a DNS name or for an IP address.
        const char* host;
        std::string text;  // after the prefix
    };
    const Case cases[] = {
        {"issuer unknown", stranger.Issue("stranger", {{"localhost", "127.0.0.1"}}), "localhost",
         "サーバー証明書の発行元が信頼されていません。私設CAなら ?ca= で指定できます "
         "(unable to get local issuer certificate) error"},
        {"self-signed", TestCa::SelfSigned(m_dir.Path(), "self", {{"localhost", "127.0.0.1"}}),
         "localhost",
         "サーバー証明書は自己署名で、信頼されていません (self-signed certificate) error"},
        {"another name", Certificate("other", {"other.example"}), "localhost",
         "サーバー証明書の対象は DNS:other.example で、接続先 DNS:localhost を含みません "
         "(hostname mismatch) error"},
        {"another address", Certificate("other-ip", {"other.example", "192.0.2.7"}), "127.0.0.1",
         "サーバー証明書の対象は DNS:other.example, IP:192.0.2.7 で、接続先 IP:127.0.0.1 "
         "を含みません (IP address mismatch) error"},
        {"the address only as a DNS name", Certificate("ip-as-name", {"DNS:127.0.0.1"}),
         "127.0.0.1",
         "サーバー証明書の対象は DNS:127.0.0.1 で、接続先 IP:127.0.0.1 を含みません "
         "(IP address mismatch) error"},
        {"many names, the list cut",
         Certificate("many", {"a1.example", "a2.example", "a3.example", "a4.example"}), "localhost",
         "サーバー証明書の対象は DNS:a1.example, DNS:a2.example, DNS:a3.example, ... で、"
         "接続先 DNS:localhost を含みません (hostname mismatch) error"},
        // The subject's common name never stands in for the names.
        {"the name only as common name", m_ca.Issue("cn-only", {{}, -1, 30, "localhost"}),
         "localhost",
         "サーバー証明書に別名(subjectAltName)がなく、接続先 DNS:localhost を確認できません"
         "(CN=localhost は照合に使いません) (hostname mismatch) error"},
        {"the address only as common name", m_ca.Issue("cn-ip", {{}, -1, 30, "127.0.0.1"}),
         "127.0.0.1",
         "サーバー証明書に別名(subjectAltName)がなく、接続先 IP:127.0.0.1 を確認できません"
         "(CN=127.0.0.1 は照合に使いません) (IP address mismatch) error"},
        {"expired", Certificate("expired", {"localhost"}, -30, -1), "localhost",
         "サーバー証明書の有効期限が切れています (certificate has expired) error"},
        {"not yet valid", Certificate("future", {"localhost"}, 1, 30), "localhost",
         "サーバー証明書はまだ有効期間前です。時計を確認してください "
         "(certificate is not yet valid) error"},
    };
    m_pop.UseMailbox({kMessage});
    for (const Case& c : cases) {
        FakeTlsServer& tls = StartTls(c.cert);
        CPop3 pop;
        CBlockingSocketException e = Thrown([&] { pop.Connect(tls.Setting(c.host), 5); });
        EXPECT_EQ(Text(e), prefix + c.text) << c.what;
        EXPECT_EQ(pop.m_hSocket, -1) << c.what;
        // The front records the failed handshake on its side of the connection, so its counters
        // are read only after that connection has ended. With a new front for each case, exactly
        // one failure is expected.
        ASSERT_TRUE(tls.WaitForEnded(1)) << c.what;
        EXPECT_EQ(tls.Handshakes(), 0) << c.what;
        ASSERT_EQ(tls.HandshakeFailures().size(), 1u) << c.what;
        EXPECT_NE(tls.HandshakeFailures()[0].find("alert"), std::string::npos)
            << c.what << ": the client refused with an alert: " << tls.HandshakeFailures()[0];
        m_tls.reset();
    }
    // Checked once after the loop, so it covers all the cases: a refused handshake must not lead
    // to a connection to the plain server, where a user ID could arrive.
    EXPECT_EQ(m_pop.ConnectionCount(), 0) << "nothing reached the POP3 server";
}

TEST_F(Tls, ServerWithoutTls12IsRefused) {
    // The certificate is a good one and the front is capped at TLS 1.1, so the protocol version is
    // the only ground for refusal.
    FakeTlsServer& tls = StartTls(LocalCertificate(), {}, TLS1_1_VERSION);
    CPop3 pop;
    CBlockingSocketException e = Thrown([&] { pop.Connect(tls.Setting("localhost"), 5); });
    EXPECT_TRUE(
        Text(e).starts_with("CPop3::Connect()\n TLS: サーバーがTLS 1.2以上に対応していません ("))
        << Text(e);
    EXPECT_EQ(m_pop.ConnectionCount(), 0);
}

// Plain servers where TLS was asked for: the answer tells at once, the
// silent one gives the time-out, a closed one says so.
TEST_F(Tls, PlainServersOnTheTlsSetting) {
    const std::string prefix = "CPop3::Connect()\n TLS: ";
    // The client reads the plain greeting as the header of a TLS record. In "+OK" the bytes "OK"
    // stand where the version belongs, hence OpenSSL's "wrong version number", which the client
    // turns into this advice.
    const std::string notTls = prefix +
                               "サーバーがTLSなしで応答しました。平文のPOP3のポートなら、"
                               "STLSで暗号化する pop3:// を使ってください";
    struct Case {
        const char* what;
        FakePop3Server::Script script;
        int timeout;
        std::string textStart;
    };
    const Case cases[] = {
        // A long time-out: the answer must end the wait, not the time. The
        // hang-up's reason is "unexpected eof" or a reset, as the timing falls.
        {"+OK greeting", FakePop3Server::Script().Line("+OK POP3 ready").Stall(), 60,
         notTls + " (wrong version number) error"},
        {"-ERR greeting", FakePop3Server::Script().Line("-ERR busy").Stall(), 60,
         notTls + " (wrong version number) error"},
        {"silence", FakePop3Server::Script().Stall(), 1,
         prefix + "TLSハンドシェイクの応答が時間内にありません (Receive timeout) error"},
        {"hang-up", FakePop3Server::Script().Pause().Cut(), 60,
         prefix + "TLSハンドシェイク中にサーバーが接続を閉じました ("},
    };
    for (const Case& c : cases) {
        FakePop3Server plain;
        plain.AddScript(c.script);
        CPop3 pop;
        CBlockingSocketException e = Thrown(
            [&] { pop.Connect("pop3s://127.0.0.1:" + std::to_string(plain.Port()), c.timeout); });
        EXPECT_TRUE(Text(e).starts_with(c.textStart)) << c.what << ": " << Text(e);
        EXPECT_EQ(pop.m_hSocket, -1) << c.what;
    }
}

TEST_F(Tls, WaitHookRunsDuringAStalledHandshake) {
    FakePop3Server silent;
    silent.AddScript(FakePop3Server::Script().Stall());
    int calls = 0;
    // The hook is static and so outlives this test's socket. It holds a reference to the local
    // calls and must be removed before the function returns, or a later wait would write to a dead
    // variable.
    CBlockingSocket::SetWaitHook([&] { ++calls; });
    CPop3 pop;
    CBlockingSocketException e =
        Thrown([&] { pop.Connect("pop3s://127.0.0.1:" + std::to_string(silent.Port()), 1); });
    CBlockingSocket::SetWaitHook({});
    EXPECT_NE(Text(e).find("(Receive timeout)"), std::string::npos) << Text(e);
    // More than one call shows that the hook runs repeatedly during the wait, not just once when
    // it begins.
    EXPECT_GT(calls, 1);
}

// A server of implicit TLS waits in silence for the client's hello: the
// time-out says what to try. Both forms that start in the clear say so.
TEST_F(Tls, PlainClientOnTheTlsPortTimesOutWaitingForTheGreeting) {
    FakeTlsServer& tls = StartTls(LocalCertificate());
    for (const std::string& setting : {"127.0.0.1:" + std::to_string(tls.Port()),
                                       "pop3://localhost:" + std::to_string(tls.Port())}) {
        CPop3 pop;
        CBlockingSocketException e = Thrown([&] { pop.Connect(setting, 1); });
        EXPECT_EQ(Text(e),
                  "CPop3::Connect()\n サーバーの挨拶が時間内にありません。TLSのポート(995など)なら "
                  "pop3s:// を使ってください (Receive timeout) error")
            << setting;
    }
    EXPECT_EQ(tls.Handshakes(), 0);
}

// A TLS record where the greeting should be (a server that speaks first,
// with an alert): told at once, not after the time-out.
TEST_F(Tls, TlsRecordInsteadOfTheGreetingIsToldAtOnce) {
    FakePop3Server server;
    // The length is given because the data contains a zero byte: built from the literal alone, the
    // string would end after 3 bytes instead of 7.
    const std::string alert("\x15\x03\x03\x00\x02\x02\x46", 7);
    // One script for each of the two connections that the loop below makes.
    server.AddScript(FakePop3Server::Script().Send(alert).Stall());
    server.AddScript(FakePop3Server::Script().Send(alert).Stall());
    const std::string port = std::to_string(server.Port());
    struct Case {
        std::string setting;
        std::string hint;
    };
    for (const Case& c : {Case{"127.0.0.1:" + port, "pop3s://127.0.0.1:" + port},
                          Case{"pop3://localhost:" + port, "pop3s://localhost:" + port}}) {
        CPop3 pop;
        auto start = std::chrono::steady_clock::now();
        CBlockingSocketException e = Thrown([&] { pop.Connect(c.setting, 60); });
        // The time-out is 60 seconds, so an end within 10 can only come from the bytes received.
        // The margin leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(Text(e), "CPop3::Connect()\n このポートはTLSで応答しました。" + c.hint +
                               " を使ってください error")
            << c.setting;
        EXPECT_EQ(pop.m_hSocket, -1);
    }
    server.Stop();
    EXPECT_EQ(server.Received(), Lines{}) << "nothing was sent to it";
}

// One CPop3 object is used for three connections: one refused, one listed to the end, one more
// after Quit. Neither a failure nor a normal end may leave TLS state behind that spoils the next
// Connect. The refused one counts as a failure, not as a handshake.
TEST_F(Tls, ReconnectStartsAFreshSessionAfterAFailedOne) {
    m_pop.UseMailbox({kMessage});
    FakeTlsServer& tls = StartTls(Certificate("name-only", {"localhost"}));
    CPop3 pop;
    Thrown([&] { pop.Connect(tls.Setting("127.0.0.1"), 5); });  // not the certificate's name
    ListMailbox(pop, tls.Setting("localhost"), 1);
    pop.Connect(tls.Setting("localhost"), 5);
    pop.Authenticate("alice", "secret");
    pop.Quit();
    EXPECT_EQ(tls.Handshakes(), 2);
    EXPECT_EQ(tls.HandshakeFailures().size(), 1u);
}

// A CBlockingSocket with TLS to the fake front, whose plain server plays
// script.
class TlsSocket : public Tls {
protected:
    // The script is queued before the connection is made, so that the plain server has it when the
    // front relays to it. The TCP connection goes to the address, while the certificate is checked
    // for "localhost", which it lists too.
    void Open(FakePop3Server::Script script) {
        m_pop.AddScript(std::move(script));
        FakeTlsServer& tls = StartTls(LocalCertificate());
        CSockAddr address = CBlockingSocket::GetHostByName("127.0.0.1", tls.Port());
        m_socket.Create();
        m_socket.Connect(address.Address(), address.m_nLength);
        m_socket.StartTls("localhost", 5);
        // A failed ASSERT leaves only Open; the calling test would run on with a socket that has
        // no TLS.
        ASSERT_TRUE(m_socket.IsTls());
    }

    // As a member of the derived class it is destroyed before the fixture's servers, so the client
    // side closes first.
    CBlockingSocket m_socket;
};

// Bytes that OpenSSL decrypted but did not hand out yet are given at once,
// even by a poll (0 seconds), though the socket has nothing more to read.
TEST_F(TlsSocket, DecryptedBytesAreDeliveredWithoutWaitingForTheSocket) {
    Open(FakePop3Server::Script().Line("+OK one record").Stall());
    char buffer[64];
    // The line has 16 bytes with its CRLF. Taking 4 leaves 12 decrypted inside OpenSSL, where
    // waiting on the socket would not find them.
    ASSERT_EQ(m_socket.Receive(buffer, 4, 5), 4);
    EXPECT_EQ(std::string(buffer, 4), "+OK ");
    int rest = m_socket.Receive(buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, rest), "one record\r\n");
    // With nothing left, a poll throws the time-out instead of giving 0, because 0 means that the
    // server has hung up.
    CBlockingSocketException e = Thrown([&] { m_socket.Receive(buffer, sizeof buffer, 0); });
    EXPECT_EQ(e.GetErrorMessage(), "Receive timeout error");
}

TEST_F(TlsSocket, ReceiveGivesZeroWhenTheServerHangsUp) {
    Open(FakePop3Server::Script().Line("+OK bye").Cut());
    char buffer[64];
    EXPECT_EQ(m_socket.Receive(buffer, sizeof buffer, 5), 9);
    EXPECT_EQ(m_socket.Receive(buffer, sizeof buffer, 5), 0);
}

TEST_F(TlsSocket, SendToAPeerThatHasGoneGivesSendErrorNotSigpipe) {
    Open(FakePop3Server::Script().Stall());
    m_tls->Stop();  // closes the TCP connection without close_notify
    const std::string data(1000, 'x');
    CBlockingSocketException e = Thrown([&] {
        // The first sends may still succeed, as the kernel accepts data until the peer's reset is
        // noticed. Up to 1000 blocks of 1000 bytes make sure that an error comes up, and whether
        // it is EPIPE or ECONNRESET depends on timing. A SIGPIPE would end the whole test process.
        for (int i = 0; i < 1000; ++i) m_socket.SendAll(data.data(), data.size(), 5);
    });
    EXPECT_EQ(e.m_strOperation, "Send");
    EXPECT_TRUE(e.m_nSocketError == EPIPE || e.m_nSocketError == ECONNRESET) << e.m_nSocketError;
}

TEST_F(TlsSocket, SendAllOfNothingGivesZeroAndCloseForgetsTheSession) {
    Open(FakePop3Server::Script().Stall());
    EXPECT_EQ(m_socket.SendAll("", 0, 0), 0);
    // A time-out of 0 is enough, since 6 bytes fit into the socket's send buffer without waiting.
    EXPECT_EQ(m_socket.SendAll("NOOP\r\n", 6, 0), 6);
    m_socket.Close();
    EXPECT_FALSE(m_socket.IsTls());
    EXPECT_EQ(m_socket.m_hSocket, -1);
    ASSERT_TRUE(m_tls->WaitForEnded(1));
    EXPECT_EQ(m_tls->CloseNotifies(), 1);
}

}  // namespace
