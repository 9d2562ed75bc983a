// The failures whose cause a user can mend open their box with a sentence
// of their own (a server name that does not resolve, a port that refuses
// the connection, a server that does not answer in time), the technical
// text after it unchanged; and a refused login offers the login dialog
// again with what was typed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "mailbox/FailureLead.h"
#include "support/FreePort.h"
#include "tests/mailbox/DocFixture.h"

namespace {

using Kind = CFailureCause::Kind;

// Adds nothing to DocFixture; it gives the document tests below a suite name of their own, and
// they use its server, settings, ui and doc.
class FailureCause : public DocFixture {};

}  // namespace

TEST(FailureCauseOf, ReadsTheOperationAndTheErrorNumber) {
    const struct {
        const char* name;
        const char* operation;
        int error;
        const char* setting;
        Kind kind;
        // Compared for refusals only; the 0 in the other rows is not checked.
        int port;
    } cases[] = {
        {"name not found", "GetHostByName", 0, "pop.example.jp", Kind::NameNotFound, 0},
        {"refused at the port of the setting", "Connect", ECONNREFUSED, "pop.example.jp:2110",
         Kind::ConnectionRefused, 2110},
        {"refused at the default port", "Connect", ECONNREFUSED, "pop.example.jp",
         Kind::ConnectionRefused, 110},
        {"refused at the port of pop3s", "Connect", ECONNREFUSED, "pop3s://pop.example.jp",
         Kind::ConnectionRefused, 995},
        {"no route is no refusal", "Connect", EHOSTUNREACH, "pop.example.jp", Kind::Other, 0},
        {"connect time-out", "Connect timeout", 0, "pop.example.jp", Kind::TimedOut, 0},
        {"the kernel gave up connecting", "Connect", ETIMEDOUT, "pop.example.jp", Kind::TimedOut, 0},
        {"reply time-out inside a command", "CPop3::Top()\n Receive timeout", 0, "pop.example.jp",
         Kind::TimedOut, 0},
        {"a reset connection", "Receive", ECONNRESET, "pop.example.jp", Kind::Other, 0},
        {"a refused command", "CPop3::Stat()\n -ERR no", 0, "pop.example.jp", Kind::Other, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 30 is the time-out in seconds, which must come back in m_nSeconds for the time-out rows.
        const CFailureCause cause =
            CauseOf(CBlockingSocketException(c.operation, c.error), c.setting, 30);
        EXPECT_EQ(cause.m_kind, c.kind);
        if (c.kind == Kind::ConnectionRefused) {
            EXPECT_EQ(cause.m_nPort, c.port);
        }
        if (c.kind == Kind::NameNotFound) {
            EXPECT_EQ(cause.m_strHost, "pop.example.jp");
        }
        if (c.kind == Kind::TimedOut) {
            EXPECT_EQ(cause.m_nSeconds, 30);
        }
        // Checks both directions: Other must give no sentence, and every other kind must give one.
        EXPECT_EQ(CauseLead(cause).empty(), c.kind == Kind::Other);
    }
}

TEST_F(FailureCause, UnreachableServersAreNamedByTheirCause) {
    // A server that takes the connection and never greets.
    sockaddr_in silent{};
    // The kernel completes connections from the listen backlog though nothing here calls accept,
    // so the connect succeeds and the wait for the greeting is what times out.
    const int listener = ListenOnLoopback(4, &silent);
    ASSERT_GE(listener, 0);
    const std::string silentServer = "127.0.0.1:" + std::to_string(ntohs(silent.sin_port));
    const int closed = FreePort();  // nothing listens there
    ASSERT_GT(closed, 0);

    const struct {
        const char* name;
        std::string server;
        // In seconds. The silent server gets 1 to keep the test short, and its expected sentence
        // names that same number.
        int timeout;
        std::string lead;
        std::string details;  // how the technical text begins
    } cases[] = {
        {"a name that does not resolve", "nosuch.invalid", 5,
         "サーバー名「nosuch.invalid」が見つかりません。POPサーバーの名前を確認してください。",
         "GetHostByName error"},
        {"a closed port", "127.0.0.1:" + std::to_string(closed), 5,
         "サーバーの " + std::to_string(closed) +
             " 番ポートには接続できません (接続を拒否されました)。ポート番号を確認してください。",
         "Connect error #"},
        {"a server that never greets", silentServer, 1,
         "サーバーから 1 秒以内に応答がありませんでした。", "CPop3::Connect()\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.m_strServer = c.server;
        settings.m_nTimeout = c.timeout;
        // Drops the boxes, logins and status texts of the row before, so the counts below belong
        // to this row alone.
        ui = FakeUi();
        doc.ConnectToServer(false);
        EXPECT_FALSE(doc.m_bConnected);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(SplitBox(BoxTexts()[0]).first, c.lead);
        // rfind from position 0 can match only at the start, so this is a prefix test; what
        // follows the prefix, such as the error number, is left open.
        EXPECT_EQ(SplitBox(BoxTexts()[0]).second.rfind(c.details, 0), 0u) << BoxTexts()[0];
        EXPECT_TRUE(ui.loginsShown.empty()) << "the login dialog would mend nothing";
        EXPECT_EQ(StatusTexts().back(), "メールの一覧を取得できませんでした");
    }
    ::close(listener);
}

TEST_F(FailureCause, RefusedLoginOffersTheDialogAgainWithWhatWasTyped) {
    server.UseMailbox(Messages(2));
    // 0 is the first connection. The retry after the dialog is connection 1, so its PASS meets no
    // fault.
    server.InjectFault(0, "PASS", FakePop3Server::Fault::Negative);
    settings.m_strPassword = "wrong";
    CLoginFields corrected{server.Address(), "alice", "secret", 10, 5};
    // Queued before the call, because ConnectToServer shows the dialog and logs in again before it
    // returns.
    ui.loginAnswers.push_back(corrected);
    doc.ConnectToServer(false);

    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(SplitBox(BoxTexts()[0]).first,
              "ログインできませんでした。ユーザーIDとパスワードを確認してください。");
    // The box first, then the dialog with the values of the refused login.
    const auto box = std::find(ui.events.begin(), ui.events.end(), "box");
    // find returns end() for a missing event, which would still compare as later than the box; the
    // size check below proves the dialog was shown.
    const auto login = std::find(ui.events.begin(), ui.events.end(), "login");
    EXPECT_LT(box, login);
    ASSERT_EQ(ui.loginsShown.size(), 1u);
    EXPECT_EQ(ui.loginsShown[0].m_strServer, server.Address());
    EXPECT_EQ(ui.loginsShown[0].m_strUser, "alice");
    EXPECT_EQ(ui.loginsShown[0].m_strPassword, "wrong");
    EXPECT_TRUE(doc.m_bConnected);
    EXPECT_EQ(doc.GetMailCount(), 2);
    // The password that worked replaces the refused one in the settings.
    EXPECT_EQ(settings.m_strPassword, "secret");

    // Cancelled the second time: not connected, no third try.
    doc.OnFileDisconnect();
    // The new FakeUi has no login answer queued, which makes the dialog count as cancelled.
    ui = FakeUi();
    // Connections 0 and 1 were used above, so the next one is number 2.
    server.InjectFault(2, "PASS", FakePop3Server::Fault::Negative);
    settings.m_strPassword = "wrong again";
    doc.ConnectToServer(false);
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.loginsShown.size(), 1u);
    EXPECT_FALSE(doc.m_bConnected);
    EXPECT_EQ(Utf8(doc.GetTitle()), "未接続");
    // The refused login, the corrected one and the cancelled one; a fourth would mean a retry
    // after the cancel.
    EXPECT_EQ(server.ConnectionCount(), 3);
}
