// SCRAM with channel binding (-PLUS, RFC 5802, RFC 9266) over TLS, against
// GNU SASL's server side behind a TLS front that gives it the binding of
// its own end of the connection: a client that bound another channel, or
// none, would not get in.
#include <gtest/gtest.h>

#include <memory>

#include "mailbox/Conversation.h"
#include "net/TlsFixture.h"
#include "support/SaslServer.h"

namespace {

using Script = FakePop3Server::Script;

// Runs one full login for each table row and checks the mechanism chosen, the binding type named
// and the outcome on both sides. The TLS front is rebuilt for a row with its protocol limits,
// while the POP3 server behind it is reset and scripted again. The SASL server gets the front's
// binding through a callback, so client and server each take the value from their own end. A row
// ends by abandoning the client, stopping the front and joining the POP3 connections.
class ChannelBinding : public Tls {};

TEST_F(ChannelBinding, ScramPlusBindsTheTlsConnection) {
    struct Case {
        const char* name;
        int maxVersion;
        bool noExtendedMasterSecret;
        const char* offered;  // the SASL capability
        bool tamper;          // the server sees another binding (a relay in between)
        const char* chosen;
        const char* binding;  // the channel binding type the client named
    };
    // tls-exporter is expected where its value is unique to the connection: in TLS 1.3, and in TLS
    // 1.2 with the extended master secret. Without that secret the client must name tls-unique.
    // The second row offers the plain mechanism first, so the order of the offer must not decide.
    const Case cases[] = {
        {"TLS 1.3", 0, false, "SCRAM-SHA-256-PLUS SCRAM-SHA-256 PLAIN", false,
         "SCRAM-SHA-256-PLUS", "tls-exporter"},
        {"TLS 1.2 with the extended master secret", TLS1_2_VERSION, false,
         "SCRAM-SHA-1 SCRAM-SHA-1-PLUS", false, "SCRAM-SHA-1-PLUS", "tls-exporter"},
        {"TLS 1.2 without it", TLS1_2_VERSION, true, "SCRAM-SHA-256-PLUS", false,
         "SCRAM-SHA-256-PLUS", "tls-unique"},
        {"a binding of another connection", 0, false, "SCRAM-SHA-256-PLUS SCRAM-SHA-256", true,
         "SCRAM-SHA-256-PLUS", "tls-exporter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_pop.Reset();
        FakeTlsServer::Options options{LocalCertificate().certFile, LocalCertificate().keyFile,
                                       m_pop.Port()};
        options.maxVersion = c.maxVersion;
        options.noExtendedMasterSecret = c.noExtendedMasterSecret;
        m_tls = std::make_unique<FakeTlsServer>(options);
        FakeTlsServer& tls = *m_tls;
        // No connection exists yet, so the binding is looked up when the callback runs; back()
        // needs one by then.
        auto sasl = std::make_shared<SaslServer>("alice", "secret", [&tls, &c] {
            FakeTlsServer::Binding binding = tls.ChannelBindings().back();
            // One flipped bit keeps the type and length, so only the value can cause the refusal.
            if (c.tamper) binding.data[0] = static_cast<char>(binding.data[0] ^ 1);
            return SaslServer::Binding{binding.type, binding.data};
        });
        m_pop.AddScript(Script()
                            .Line("+OK ready")
                            .On("CAPA", "+OK\r\nSASL " + std::string(c.offered) + "\r\nUSER\r\n.")
                            .Replies(4, [sasl](const std::string& line) { return sasl->Answer(line); }));
        CSettings settings;
        settings.m_strServer = tls.Setting("localhost");
        settings.m_strUser = "alice";
        settings.m_strPassword = "secret";
        CPop3 pop;
        pop.Connect(settings.m_strServer, 5);
        const CCapabilities before = CapabilitiesBeforeLogin(pop);
        EXPECT_EQ(LoginMechanism(pop, settings, before), c.chosen);
        std::string refusal;
        try {
            LogIn(pop, settings, before);
        } catch (const CBlockingSocketException& e) {
            refusal = SjisToUtf8(e.GetErrorMessage());
        }
        ASSERT_FALSE(sasl->ClientMessages().empty());
        // In the SCRAM header "p=" names the binding in use, as in "p=tls-exporter,,n=alice,r="; a
        // client that bound nothing would start with "n" or "y".
        EXPECT_TRUE(sasl->ClientMessages()[0].starts_with("p=" + std::string(c.binding) + ",,n=alice,r="))
            << sasl->ClientMessages()[0];
        EXPECT_EQ(tls.ChannelBindings().back().type, c.binding);
        if (c.tamper) {
            EXPECT_FALSE(sasl->LoggedIn());
            EXPECT_TRUE(refusal.starts_with("CPop3::Authenticate(" + std::string(c.chosen) + ")\n -ERR [AUTH]"))
                << refusal;
            EXPECT_FALSE(pop.GetProgress().m_bLoggedIn);
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_TRUE(sasl->LoggedIn());
            EXPECT_TRUE(pop.GetProgress().m_bLoggedIn);
        }
        pop.Abandon();
        m_tls->Stop();
        m_pop.JoinConnections();
    }
}

}  // namespace
