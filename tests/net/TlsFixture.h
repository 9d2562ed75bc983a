// What the TLS tests share: a CA that the client trusts (SSL_CERT_FILE
// names it for the test), a plain POP3 server behind a TLS front
// (FakeTlsServer) that records what crossed the TLS layer, certificates on
// request, and a listing conversation.
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "mail/CodePage.h"
#include "net/Pop3.h"
#include "support/FakePop3Server.h"
#include "support/FakeTlsServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestCa.h"

inline const std::string kMessage =
    "Message-ID: <1@tls.test>\r\nFrom: a@example.jp\r\nSubject: over TLS\r\n\r\nbody\r\n";

// A CA that the client trusts (SSL_CERT_FILE names it for the test), a
// plain POP3 server behind the TLS front, and certificates on request.
class Tls : public ::testing::Test {
protected:
    Tls() : m_ca(m_dir.Path(), "trusted"), m_trust("SSL_CERT_FILE", m_ca.CertFile()) {}

    TestCa::Issued Certificate(const std::string& stem, std::vector<std::string> names,
                               int fromDays = -1, int untilDays = 30) {
        return m_ca.Issue(stem, {std::move(names), fromDays, untilDays});
    }
    TestCa::Issued LocalCertificate() { return Certificate("local", {"localhost", "127.0.0.1"}); }

    FakeTlsServer& StartTls(const TestCa::Issued& cert, FakeTlsServer::Disturbance disturbance = {},
                            int maxVersion = 0) {
        m_tls = std::make_unique<FakeTlsServer>(FakeTlsServer::Options{
            cert.certFile, cert.keyFile, m_pop.Port(), disturbance, maxVersion});
        return *m_tls;
    }
    // The front in STLS mode (pop3://) instead of implicit TLS.
    FakeTlsServer& StartStls(const TestCa::Issued& cert, FakeTlsServer::Options::Stls stls = {}) {
        stls.on = true;
        FakeTlsServer::Options options{cert.certFile, cert.keyFile, m_pop.Port()};
        options.stls = std::move(stls);
        m_tls = std::make_unique<FakeTlsServer>(std::move(options));
        return *m_tls;
    }

    std::vector<std::string> Commands() {
        m_pop.Stop();
        std::vector<std::string> commands;
        for (std::string line : m_pop.Received()) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            commands.push_back(line);
        }
        return commands;
    }

    static std::string Text(const CBlockingSocketException& e) {
        return SjisToUtf8(e.GetErrorMessage());
    }

    TempDir m_dir{"spoolix-tls"};
    TestCa m_ca;
    ScopedEnv m_trust;
    FakePop3Server m_pop;
    std::unique_ptr<FakeTlsServer> m_tls;
};

// A listing conversation: greeting, login, STAT, LIST and TOP of every
// message, QUIT.
inline void ListMailbox(CPop3& pop, const std::string& setting, int expected) {
    pop.Connect(setting, 5);
    pop.Authenticate("alice", "secret");
    int count = 0;
    long octets = 0;
    pop.Stat(&count, &octets);
    ASSERT_EQ(count, expected);
    for (int n = 1; n <= count; ++n) {
        long size = 0;
        pop.List(n, &size);
        std::list<std::string> header;
        std::string body;
        int lines = 10;
        pop.Top(n, &header, &lines, &body);
        EXPECT_EQ(header.back(), "Subject: over TLS\r\n") << n;
        EXPECT_EQ(body, "body\r\n") << n;
    }
    pop.Quit();
    EXPECT_EQ(pop.m_hSocket, -1);
}
