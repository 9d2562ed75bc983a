// Every login mechanism against a real server: a private Dovecot for each
// row, configured to offer that mechanism alone, and the document listing
// the mailbox and deleting a marked message through it. Dovecot's log says
// which mechanism it saw ("Login: user=<alice>, method=...").
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mail/CodePage.h"
#include "mailbox/SpoolixDoc.h"
#include "net/Base64.h"
#include "support/Dovecot.h"
#include "support/FakeUi.h"
#include "support/RecordingProxy.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TokenIntrospection.h"

namespace {

const char kToken[] = "ya29.good-token_for-alice";

std::string Mail(int id) {
    return "Message-ID: <" + std::to_string(id) + "@login.test>\r\nFrom: s@example.jp\r\n"
           "To: alice@example.jp\r\nSubject: message " + std::to_string(id) + "\r\n\r\nbody\r\n";
}

std::string FirstBox(const FakeUi& ui) { return ui.boxes.empty() ? "" : SjisToUtf8(ui.boxes[0].text); }

// The login lines of Dovecot's log.
std::vector<std::string> Logins(const Dovecot& dovecot) {
    std::vector<std::string> lines;
    std::istringstream log(dovecot.Log());
    for (std::string line; std::getline(log, line);) {
        if (line.find("Login: user=<") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// The initial responses of the AUTH commands Dovecot's auth debugging logged
// ("resp=<base64>"), decoded.
std::vector<std::string> InitialResponses(const Dovecot& dovecot) {
    std::vector<std::string> responses;
    const std::string log = dovecot.Log();
    for (size_t at = log.find("resp="); at != std::string::npos; at = log.find("resp=", at + 5)) {
        const size_t end = log.find_first_of(" \t\n", at + 5);
        std::string decoded;
        if (Base64Decode(log.substr(at + 5, end - at - 5), decoded)) responses.push_back(decoded);
    }
    return responses;
}

struct Row {
    const char* name;
    const char* mechanisms;    // what Dovecot offers
    const char* parameters;    // after the server setting ("?auth=...")
    const char* method;        // what Dovecot's log must show
    bool tls;                  // pop3s://, the CA trusted by ?ca=
    bool oauth2;               // the oauth2 passdb, the token from the password command
};

class LoginWithDovecot : public ::testing::TestWithParam<Row> {};

// Connects, lists three messages, deletes the second, and checks what is
// left and how Dovecot saw every login.
TEST_P(LoginWithDovecot, ListsAndDeletes) {
    const Row& row = GetParam();
    TokenIntrospection introspection(std::map<std::string, std::string>{{kToken, "alice"}});
    Dovecot::Options options;
    options.mechanisms = row.mechanisms;
    options.tls = row.tls;
    if (row.oauth2) options.oauth2IntrospectionUrl = introspection.Url();
    // Dovecot's own log shows the client's SASL messages: how a SCRAM
    // client spoke of channel binding.
    options.extra = "auth_debug = yes\nauth_debug_passwords = yes\n";
    Dovecot dovecot(options);
    SPOOLIX_START_DOVECOT_OR_SKIP(dovecot);
    for (int id = 1; id <= 3; ++id) dovecot.AddMessage(Mail(id));

    TempDir dir("spoolix-login");
    const std::string runs = dir.Path() + "/runs";
    std::unique_ptr<ScopedEnv> command;
    CSettings settings;
    settings.m_strUser = dovecot.User();
    settings.m_nTimeout = 10;
    if (row.oauth2) {
        // The token from a command, run once for every conversation.
        command = std::make_unique<ScopedEnv>(
            "SPOOLIX_PASSWORD_COMMAND", "echo run >> " + runs + "; printf '%s\\n' " + kToken);
    } else {
        settings.m_strPassword = dovecot.Password();
    }
    settings.m_strServer = (row.tls ? dovecot.TlsAddress("127.0.0.1") : dovecot.Address()) +
                           row.parameters + (row.tls ? std::string(row.parameters[0] ? "&" : "?") +
                                                           "ca=" + dovecot.CaFile()
                                                     : "");
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.OnNewDocument();
    doc.ConnectToServer(false);
    ASSERT_TRUE(doc.m_bConnected) << FirstBox(ui) << "\n" << dovecot.Log();
    ASSERT_EQ(doc.GetMailCount(), 3);
    doc.MarkForDeletion(1);
    EXPECT_TRUE(doc.DeleteMarkedMail()) << FirstBox(ui);
    EXPECT_TRUE(ui.boxes.empty()) << FirstBox(ui);
    EXPECT_EQ(dovecot.RemainingIds(), (std::vector<int>{0, 2}));

    // The listing, the deletion and the check after QUIT each logged in so.
    ASSERT_TRUE(dovecot.WaitForLog("Login: user=<alice>, method=" + std::string(row.method)));
    const std::vector<std::string> logins = Logins(dovecot);
    EXPECT_GE(logins.size(), 3u) << dovecot.Log();
    for (const std::string& line : logins) {
        EXPECT_NE(line.find("method=" + std::string(row.method) + ","), std::string::npos) << line;
        if (row.tls) {
            EXPECT_NE(line.find(", TLS"), std::string::npos) << line;
        }
    }
    if (row.oauth2) {
        std::ifstream in(runs);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all, "run\nrun\nrun\n") << "the command runs for every conversation";
        EXPECT_GE(introspection.Asked().size(), 3u);
    }
    if (std::string(row.method).starts_with("SCRAM")) {
        // The client's first message went with AUTH (RFC 5034 initial
        // response, no round trip of its own), with GS2 flag "n": Dovecot
        // offers no -PLUS, and GNU SASL 2 binds only with -PLUS.
        const std::vector<std::string> first = InitialResponses(dovecot);
        ASSERT_GE(first.size(), 3u) << dovecot.Log();
        for (const std::string& response : first) {
            EXPECT_TRUE(response.starts_with("n,,n=alice,r=")) << response;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, LoginWithDovecot,
    ::testing::Values(
        Row{"ScramSha256", "scram-sha-256", "", "SCRAM-SHA-256", false, false},
        Row{"ScramSha1", "scram-sha-1", "", "SCRAM-SHA-1", false, false},
        Row{"CramMd5", "cram-md5", "", "CRAM-MD5", false, false},
        Row{"Apop", "apop", "", "APOP", false, false},
        Row{"DigestMd5Named", "digest-md5 plain", "?auth=digest-md5", "DIGEST-MD5", false, false},
        Row{"PlainOverTls", "plain", "", "PLAIN", true, false},
        Row{"LoginOverTls", "login", "", "LOGIN", true, false},
        Row{"PlainNamedInTheClear", "plain", "?auth=PLAIN", "PLAIN", false, false},
        Row{"UserPassNamed", "plain scram-sha-256", "?auth=user", "PLAIN", false, false},
        // Over TLS, where the connection has a channel binding: Dovecot 2.3
        // offers no -PLUS, and the plain SCRAM goes through.
        Row{"ScramSha256OverTlsWithBinding", "scram-sha-256 plain", "", "SCRAM-SHA-256", true, false},
        Row{"Xoauth2", "xoauth2", "?auth=xoauth2", "XOAUTH2", false, true},
        Row{"OauthBearer", "oauthbearer", "?auth=OAuthBearer", "OAUTHBEARER", false, true},
        Row{"Xoauth2OverTls", "xoauth2 oauthbearer", "?auth=xoauth2", "XOAUTH2", true, true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A token Dovecot's introspection does not know: the box names the
// mechanism, says what to try, and the login dialog does not hold it up.
TEST(LoginWithDovecotToken, ARefusedTokenSaysWhatToTry) {
    TokenIntrospection introspection(std::map<std::string, std::string>{{kToken, "alice"}});
    Dovecot::Options options;
    options.mechanisms = "xoauth2";
    options.oauth2IntrospectionUrl = introspection.Url();
    Dovecot dovecot(options);
    SPOOLIX_START_DOVECOT_OR_SKIP(dovecot);
    dovecot.AddMessage(Mail(1));
    ScopedEnv command("SPOOLIX_PASSWORD_COMMAND", "echo expired-token");
    CSettings settings;
    settings.m_strServer = dovecot.Address() + "?auth=xoauth2";
    settings.m_strUser = dovecot.User();
    settings.m_nTimeout = 10;
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.OnNewDocument();
    doc.ConnectToServer(false);
    EXPECT_FALSE(doc.m_bConnected);
    ASSERT_EQ(ui.boxes.size(), 1u);
    const std::string box = FirstBox(ui);
    EXPECT_TRUE(box.starts_with("サーバーは XOAUTH2 のアクセストークンを受け付けませんでした"))
        << box;
    EXPECT_NE(box.find("SPOOLIX_PASSWORD_COMMAND のコマンドが新しいトークンを出すか"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("CPop3::Authenticate(XOAUTH2)\n -ERR"), std::string::npos) << box;
    EXPECT_EQ(introspection.Asked(), std::vector<std::string>{"expired-token"});
}

// The bare form against a Dovecot that refuses every login in the clear
// and offers STLS: the client upgrades, logs in inside TLS, lists and
// deletes. A proxy in between records what the client sent: STLS, and no
// USER or PASS in the clear.
TEST(LoginWithDovecotStls, BareFormUpgradesAndNeverSendsTheUserInTheClear) {
    Dovecot::Options options;
    options.tls = true;
    options.sslRequired = true;
    Dovecot dovecot(options);
    SPOOLIX_START_DOVECOT_OR_SKIP(dovecot);
    for (int id = 1; id <= 2; ++id) dovecot.AddMessage(Mail(id));
    // Dovecot counts clients of its own address as secure: this one comes
    // through the proxy from 127.0.0.1 to 127.0.0.2.
    RecordingProxy proxy("127.0.0.2", dovecot.Port());
    ScopedEnv trust("SSL_CERT_FILE", dovecot.CaFile());
    CSettings settings;
    settings.m_strServer = proxy.Address();
    settings.m_strUser = dovecot.User();
    settings.m_strPassword = dovecot.Password();
    settings.m_nTimeout = 10;
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.OnNewDocument();
    doc.ConnectToServer(false);
    ASSERT_TRUE(doc.m_bConnected) << FirstBox(ui) << "\n" << dovecot.Log();
    ASSERT_EQ(doc.GetMailCount(), 2);
    doc.MarkForDeletion(0);
    EXPECT_TRUE(doc.DeleteMarkedMail()) << FirstBox(ui);
    EXPECT_EQ(dovecot.RemainingIds(), (std::vector<int>{1}));
    for (const std::string& status : ui.statusTexts) {
        EXPECT_EQ(SjisToUtf8(status).find("暗号化されていない"), std::string::npos) << SjisToUtf8(status);
    }

    const std::string sent = proxy.ClientBytes();
    EXPECT_TRUE(sent.starts_with("CAPA\r\nSTLS\r\n")) << sent.substr(0, 40);
    EXPECT_EQ(sent.find("USER "), std::string::npos);
    EXPECT_EQ(sent.find("PASS "), std::string::npos);
    EXPECT_EQ(sent.find(dovecot.Password()), std::string::npos);
    for (const std::string& line : Logins(dovecot)) {
        EXPECT_NE(line.find(", TLS"), std::string::npos) << line;
    }
}

}  // namespace
