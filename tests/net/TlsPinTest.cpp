// Trust per server: ?fingerprint= accepts exactly one certificate whatever
// its chain, names or dates, ?ca= trusts one CA file instead of the
// system's store; over pop3s://, pop3:// and the bare form's STLS. A
// refused certificate ends the conversation before the user ID, and the
// failure carries the certificate's details for the box.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <cstdio>
#include <optional>

#include "net/Thrown.h"
#include "net/TlsFailure.h"
#include "net/TlsFixture.h"

namespace {

using Kind = CTlsFailure::Kind;

// The SHA-256 fingerprint of a PEM certificate file as openssl prints it.
std::string Fingerprint(const std::string& file) {
    FILE* in = std::fopen(file.c_str(), "r");
    X509* cert = in != nullptr ? PEM_read_X509(in, nullptr, nullptr, nullptr) : nullptr;
    if (in != nullptr) std::fclose(in);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string text;
    if (cert != nullptr && X509_digest(cert, EVP_sha256(), digest, &length) == 1) {
        char pair[4];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(pair, sizeof pair, "%s%02X", i ? ":" : "", digest[i]);
            text += pair;
        }
    }
    X509_free(cert);
    return text;
}

// The same without colons, in lower case, as a user may write it too.
std::string Compact(std::string fingerprint) {
    std::string compact;
    for (char c : fingerprint) {
        if (c != ':') compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return compact;
}

class TlsPin : public Tls {
protected:
    TlsPin() : m_private(m_dir.Path(), "private") {}

    // Connects with setting and logs in; nullopt when that worked, the
    // refusal otherwise.
    std::optional<CTlsException> Try(const std::string& setting) {
        CPop3 pop;
        try {
            pop.Connect(setting, 5);
            pop.Authenticate("alice", "secret");
            pop.Quit();
        } catch (const CTlsException& e) {
            EXPECT_EQ(pop.m_hSocket, -1);
            return e;
        }
        return std::nullopt;
    }

    // The front goes, then the plain server's connections end.
    void EndConnections() {
        m_tls->Stop();
        m_pop.JoinConnections();
    }

    TestCa m_private;  // a CA the system does not trust
};

TEST_F(TlsPin, APinnedFingerprintIsTheOnlyTrust) {
    // Self-signed, for another name, and out of date: pinned, it is taken.
    const TestCa::Issued odd = TestCa::SelfSigned(m_dir.Path(), "odd", {{"other.example"}, -60, -30});
    const TestCa::Issued local = LocalCertificate();  // trusted by the system's store
    struct Case {
        const char* name;
        const TestCa::Issued& cert;
        bool stls;
        bool bare;
        std::string pin;
        bool accepted;
    };
    const Case cases[] = {
        {"pop3s, right pin", odd, false, false, "sha256:" + Fingerprint(odd.certFile), true},
        {"pop3s, compact pin", odd, false, false, Compact(Fingerprint(odd.certFile)), true},
        {"pop3s, another certificate", local, false, false, "sha256:" + Fingerprint(odd.certFile), false},
        {"pop3://, right pin", odd, true, false, "sha256:" + Fingerprint(odd.certFile), true},
        {"pop3://, another certificate", local, true, false, "sha256:" + Fingerprint(odd.certFile), false},
        {"bare STLS, right pin", odd, true, true, "sha256:" + Fingerprint(odd.certFile), true},
        {"bare STLS, another certificate", local, true, true, "sha256:" + Fingerprint(odd.certFile), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pop.Reset();
        m_pop.UseMailbox({kMessage});
        FakeTlsServer& tls = c.stls ? StartStls(c.cert) : StartTls(c.cert);
        std::string setting = tls.Setting("localhost");
        if (c.bare) setting = setting.substr(std::string("pop3://").size());
        const std::optional<CTlsException> refused = Try(setting + "?fingerprint=" + c.pin);
        EXPECT_EQ(!refused, c.accepted) << (refused ? SjisToUtf8(refused->GetErrorMessage()) : "");
        EndConnections();
        if (c.accepted) {
            EXPECT_EQ(tls.Handshakes(), 1);
            EXPECT_EQ(m_pop.Received().front(), c.bare || c.stls ? "CAPA\r\n" : "USER alice\r\n");
            continue;
        }
        EXPECT_EQ(m_pop.Received(), FakePop3Server::Lines{}) << "nothing went inside TLS";
        EXPECT_EQ(refused->Failure().m_kind, Kind::PinMismatch);
        EXPECT_EQ(refused->Failure().m_certificate.m_strFingerprint, Fingerprint(c.cert.certFile));
        EXPECT_EQ(refused->Failure().m_certificate.m_strSubject, "CN=localhost,O=Spoolix tests");
        EXPECT_TRUE(SjisToUtf8(refused->GetErrorMessage())
                        .starts_with("CPop3::Connect()\n TLS: サーバー証明書が fingerprint= "
                                     "で指定した証明書ではありません"));
    }
}

TEST_F(TlsPin, ACaFileReplacesTheSystemsTrust) {
    const TestCa::Issued fromPrivate = m_private.Issue("private-local", {{"localhost", "127.0.0.1"}});
    const TestCa::Issued fromPrivateOtherName = m_private.Issue("private-other", {{"other.example"}});
    const TestCa::Issued fromSystem = LocalCertificate();
    struct Case {
        const char* name;
        const TestCa::Issued& cert;
        bool stls;
        std::string ca;
        bool accepted;
        Kind kind;
    };
    const Case cases[] = {
        {"pop3s, issued by the CA of the file", fromPrivate, false, m_private.CertFile(), true, {}},
        {"pop3://, issued by the CA of the file", fromPrivate, true, m_private.CertFile(), true, {}},
        {"a CA the system trusts does not count", fromSystem, false, m_private.CertFile(), false,
         Kind::Untrusted},
        {"names are still checked", fromPrivateOtherName, true, m_private.CertFile(), false,
         Kind::OtherName},
        {"without the file, not trusted", fromPrivate, false, "", false, Kind::Untrusted},
        {"a file that is not there", fromPrivate, false, m_dir.Path() + "/none.pem", false,
         Kind::CaFileUnusable},
        {"a file without certificates", fromPrivate, false, fromPrivate.keyFile, false,
         Kind::CaFileUnusable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pop.Reset();
        m_pop.UseMailbox({kMessage});
        FakeTlsServer& tls = c.stls ? StartStls(c.cert) : StartTls(c.cert);
        const std::string setting = tls.Setting("localhost") + (c.ca.empty() ? "" : "?ca=" + c.ca);
        const std::optional<CTlsException> refused = Try(setting);
        EXPECT_EQ(!refused, c.accepted) << (refused ? SjisToUtf8(refused->GetErrorMessage()) : "");
        EndConnections();
        if (!refused) continue;
        EXPECT_EQ(m_pop.Received(), FakePop3Server::Lines{});
        EXPECT_EQ(refused->Failure().m_kind, c.kind);
        if (c.kind == Kind::CaFileUnusable) {
            EXPECT_NE(SjisToUtf8(refused->GetErrorMessage()).find("ca= のファイル「" + c.ca + "」"),
                      std::string::npos)
                << SjisToUtf8(refused->GetErrorMessage());
        } else {
            // What the box shows: the certificate, to be checked and pinned.
            const CTlsFailure::Certificate& shown = refused->Failure().m_certificate;
            EXPECT_EQ(shown.m_strFingerprint, Fingerprint(c.cert.certFile));
            EXPECT_EQ(shown.m_strIssuer, c.cert.certFile == fromSystem.certFile
                                             ? "CN=trusted test CA,O=Spoolix tests"
                                             : "CN=private test CA,O=Spoolix tests");
            EXPECT_EQ(shown.m_strNotBefore.size(), std::string("2026-12-20 16:04:25").size());
        }
    }
}

// A pin says TLS is expected: the bare form then needs STLS, as pop3:// does.
TEST_F(TlsPin, ABareFormWithAPinDoesNotGoOnInTheClear) {
    m_pop.UseMailbox({kMessage});  // no STLS
    CBlockingSocketException e = Thrown([&] {
        CPop3 pop;
        pop.Connect(m_pop.Address() + "?ca=" + m_private.CertFile(), 5);
    });
    EXPECT_TRUE(Text(e).starts_with("CPop3::Connect()\n サーバーはSTLSに対応していません")) << Text(e);
    EXPECT_EQ(Commands(), std::vector<std::string>{"CAPA"});
}

}  // namespace
