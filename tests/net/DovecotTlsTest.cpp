// POP3 over TLS against a real server: a private Dovecot with a pop3s
// listener (and, for pop3://, STLS on its plain port) and a certificate
// from a CA of its own, which the client trusts through SSL_CERT_FILE for
// the duration of each test. Without Dovecot these tests are skipped, or
// fail when CI=true.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mail/CodePage.h"
#include "mailbox/SpoolixDoc.h"
#include "net/Pop3.h"
#include "net/Thrown.h"
#include "support/Dovecot.h"
#include "support/FakeUi.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestCa.h"

namespace {

const std::string kFirst =
    "Message-ID: <first@dovecot.test>\r\nFrom: a@example.jp\r\nSubject: first\r\n\r\none\r\n";
const std::string kSecond =
    "Message-ID: <second@dovecot.test>\r\nFrom: b@example.jp\r\nSubject: second\r\n\r\ntwo\r\n";

Dovecot::Options TlsOptions(std::vector<std::string> names = {"localhost", "127.0.0.1"}) {
    Dovecot::Options options;
    options.tls = true;
    options.tlsNames = std::move(names);
    return options;
}

std::string Text(const CBlockingSocketException& e) { return SjisToUtf8(e.GetErrorMessage()); }

// Dovecot with TLS, its CA trusted, two messages.
class DovecotTls : public ::testing::Test {
protected:
    explicit DovecotTls(Dovecot::Options options = TlsOptions()) : m_dovecot(std::move(options)) {}

    void SetUp() override {
        SPOOLIX_START_DOVECOT_OR_SKIP(m_dovecot);
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", m_dovecot.CaFile());
        m_dovecot.AddMessage(kFirst);
        m_dovecot.AddMessage(kSecond);
    }
    void TearDown() override { m_trust.reset(); }

    // True when Dovecot logged a login ("Login: user=<alice>, ...").
    bool LoggedIn() const { return m_dovecot.Log().find("Login: user=<") != std::string::npos; }
    // Waits (up to 10 s) until Dovecot has logged count logins whose lines
    // hold text.
    bool WaitForLogins(int count, const std::string& text) const {
        for (int attempt = 0; attempt < 500; ++attempt) {
            std::istringstream log(m_dovecot.Log());
            int found = 0;
            for (std::string line; std::getline(log, line);) {
                if (line.find("Login: user=<") != std::string::npos &&
                    line.find(text) != std::string::npos) {
                    ++found;
                }
            }
            if (found >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Logs in on a connected pop, checks what STAT and TOP of the second
    // message give, and ends with QUIT.
    void LogInAndList(CPop3& pop) {
        pop.Authenticate(m_dovecot.User(), m_dovecot.Password());
        int count = 0;
        long octets = 0;
        pop.Stat(&count, &octets);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(octets, static_cast<long>(kFirst.size() + kSecond.size()));
        std::list<std::string> header;
        std::string body;
        int lines = 10;
        pop.Top(2, &header, &lines, &body);
        EXPECT_EQ(header.back(), "Subject: second\r\n");
        EXPECT_EQ(body, "two\r\n");
        EXPECT_EQ(lines, 1);
        pop.Quit();
        EXPECT_EQ(pop.m_hSocket, -1);
    }

    // With a CA of its own trusted instead of Dovecot's: the handshake for
    // setting is refused and nothing is sent inside TLS.
    void ExpectUntrustedCaRefused(const std::string& setting) {
        TempDir dir("spoolix-tls");
        TestCa stranger(dir.Path(), "stranger");
        ScopedEnv otherTrust("SSL_CERT_FILE", stranger.CertFile());
        CPop3 pop;
        CBlockingSocketException e = Thrown([&] { pop.Connect(setting, 10); });
        EXPECT_EQ(Text(e),
                  "CPop3::Connect()\n TLS: サーバー証明書の発行元が信頼されていません。"
                  "私設CAなら ?ca= で指定できます (unable to get local issuer certificate) "
                  "error");
        EXPECT_EQ(pop.m_hSocket, -1);
        // Dovecot tells of the refused handshake and of no login attempt.
        EXPECT_TRUE(m_dovecot.WaitForLog("unknown ca")) << m_dovecot.Log();
        EXPECT_TRUE(m_dovecot.WaitForLog("no auth attempts")) << m_dovecot.Log();
        EXPECT_FALSE(LoggedIn()) << m_dovecot.Log();
    }

    CSettings SettingsFor(const std::string& server) const {
        CSettings settings;
        settings.m_strServer = server;
        settings.m_strUser = m_dovecot.User();
        settings.m_strPassword = m_dovecot.Password();
        settings.m_nTimeout = 10;
        return settings;
    }

    Dovecot m_dovecot;
    std::unique_ptr<ScopedEnv> m_trust;
};

TEST_F(DovecotTls, ListsOverTlsByNameAndByAddress) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        CPop3 pop;
        pop.Connect(m_dovecot.TlsAddress(host), 10);
        LogInAndList(pop);
    }
    EXPECT_TRUE(WaitForLogins(2, ", TLS,")) << m_dovecot.Log();
}

TEST_F(DovecotTls, DocumentListsAndDeletesOverTlsWithTheSettingAsTyped) {
    CSettings settings = SettingsFor(m_dovecot.TlsAddress("localhost"));
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    std::vector<std::string> titles;
    doc.SetTitleListener([&](const std::string& title) { titles.push_back(SjisToUtf8(title)); });
    doc.OnNewDocument();
    doc.ConnectToServer(false);
    ASSERT_TRUE(doc.m_bConnected) << (ui.boxes.empty() ? "" : SjisToUtf8(ui.boxes[0].text));
    ASSERT_EQ(doc.GetMailCount(), 2);
    EXPECT_EQ(doc.GetMail(1)->m_strMessageId, "<second@dovecot.test>");
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back().find(" <alice@" + settings.m_strServer + ">"), 0u) << titles.back();
    EXPECT_NE(std::find(ui.statusTexts.begin(), ui.statusTexts.end(),
                        Utf8ToSjis(" " + settings.m_strServer + " へ接続中です")),
              ui.statusTexts.end());

    doc.MarkForDeletion(0);
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_TRUE(ui.boxes.empty()) << SjisToUtf8(ui.boxes[0].text);
    EXPECT_EQ(m_dovecot.RemainingIds(), std::vector<int>{1});
}

TEST_F(DovecotTls, CertificateOfAnUntrustedCaIsRefusedBeforeUser) {
    ExpectUntrustedCaRefused(m_dovecot.TlsAddress("localhost"));
}

class DovecotTlsOtherName : public DovecotTls {
protected:
    DovecotTlsOtherName() : DovecotTls(TlsOptions({"other.example"})) {}
};

TEST_F(DovecotTlsOtherName, CertificateForAnotherNameIsRefused) {
    struct Case {
        const char* host;
        const char* asked;
        const char* reason;
    };
    for (const Case& c : {Case{"localhost", "DNS:localhost", "hostname mismatch"},
                          Case{"127.0.0.1", "IP:127.0.0.1", "IP address mismatch"}}) {
        CPop3 pop;
        CBlockingSocketException e = Thrown([&] { pop.Connect(m_dovecot.TlsAddress(c.host), 10); });
        EXPECT_EQ(Text(e), std::string("CPop3::Connect()\n TLS: サーバー証明書の対象は "
                                       "DNS:other.example で、接続先 ") +
                               c.asked + " を含みません (" + c.reason + ") error");
        EXPECT_EQ(pop.m_hSocket, -1);
    }
    EXPECT_TRUE(m_dovecot.WaitForLog("no auth attempts")) << m_dovecot.Log();
    EXPECT_FALSE(LoggedIn()) << m_dovecot.Log();
}

TEST_F(DovecotTls, PlainClientOnTheTlsPortTimesOutWithAHint) {
    CPop3 pop;
    CBlockingSocketException e =
        Thrown([&] { pop.Connect("127.0.0.1:" + std::to_string(m_dovecot.TlsPort()), 1); });
    EXPECT_EQ(Text(e),
              "CPop3::Connect()\n サーバーの挨拶が時間内にありません。TLSのポート(995など)なら "
              "pop3s:// を使ってください (Receive timeout) error");
}

TEST_F(DovecotTls, TlsClientOnThePlainPortIsToldAtOnce) {
    CPop3 pop;
    // A long time-out: Dovecot's plain greeting must end the wait.
    CBlockingSocketException e = Thrown([&] { pop.Connect("pop3s://" + m_dovecot.Address(), 60); });
    EXPECT_EQ(Text(e),
              "CPop3::Connect()\n TLS: サーバーがTLSなしで応答しました。平文のPOP3のポートなら、"
              "STLSで暗号化する pop3:// を使ってください (wrong version number) error");
    EXPECT_EQ(pop.m_hSocket, -1);
}

// Dovecot with "ssl = required": the plain port offers STLS and refuses
// every login in the clear.
class DovecotStls : public DovecotTls {
protected:
    DovecotStls() : DovecotTls(RequiredOptions()) {}

    static Dovecot::Options RequiredOptions() {
        Dovecot::Options options = TlsOptions();
        options.sslRequired = true;
        return options;
    }
};

TEST_F(DovecotStls, ListsThroughStlsOnThePlainPort) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        CPop3 pop;
        pop.Connect(m_dovecot.StlsAddress(host), 10);
        ASSERT_NE(pop.KnownCapabilities(), nullptr);
        EXPECT_TRUE(pop.KnownCapabilities()->Has("USER"));
        EXPECT_FALSE(pop.KnownCapabilities()->Has("STLS")) << "asked inside TLS";
        LogInAndList(pop);
    }
    EXPECT_TRUE(WaitForLogins(2, ", TLS")) << m_dovecot.Log();
}

TEST_F(DovecotStls, DocumentListsWithThePop3Setting) {
    CSettings settings = SettingsFor(m_dovecot.StlsAddress("localhost"));
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.OnNewDocument();
    doc.ConnectToServer(false);
    ASSERT_TRUE(doc.m_bConnected) << (ui.boxes.empty() ? "" : SjisToUtf8(ui.boxes[0].text));
    ASSERT_EQ(doc.GetMailCount(), 2);
    EXPECT_EQ(doc.GetMail(0)->m_strMessageId, "<first@dovecot.test>");
    EXPECT_TRUE(WaitForLogins(1, ", TLS")) << m_dovecot.Log();
}

// The bare form takes the STLS Dovecot offers, and a certificate that is not
// for the address asked for (127.0.0.2) ends it there: it never goes on in
// the clear, where Dovecot would turn the login away. (A client on
// Dovecot's own address would count as secure: this one comes from another.)
TEST_F(DovecotStls, BareFormUpgradesAndNeverFallsBackToTheClear) {
    CPop3 pop;
    CBlockingSocketException e = Thrown([&] { pop.Connect(m_dovecot.UnsecuredAddress(), 10); });
    EXPECT_TRUE(Text(e).starts_with("CPop3::Connect()\n TLS: サーバー証明書の対象は DNS:localhost, "
                                    "IP:127.0.0.1 で、接続先 IP:127.0.0.2 を含みません"))
        << Text(e);
    EXPECT_EQ(pop.m_hSocket, -1);
    EXPECT_FALSE(LoggedIn()) << m_dovecot.Log();
}

TEST_F(DovecotStls, CertificateOfAnUntrustedCaIsRefusedBeforeUser) {
    ExpectUntrustedCaRefused(m_dovecot.StlsAddress("localhost"));
}

}  // namespace
