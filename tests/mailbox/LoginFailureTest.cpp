// The login mechanisms against scripted servers, through the document:
// each mechanism refused, challenges a client must not take, a SASL line an
// attacker stripped, a mechanism named that the server does not offer, and
// the password command's failures. Every failure box says which mechanism
// and what to try; none of them goes on with a weaker mechanism.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mailbox/Conversation.h"
#include "mailbox/DocFixture.h"
#include "net/Apop.h"
#include "net/Base64.h"
#include "support/SaslServer.h"
#include "support/ScopedEnv.h"

namespace {

using Script = FakePop3Server::Script;
using Reply = std::function<std::optional<std::string>(const std::string&)>;

std::string B64(const std::string& text) { return Base64Encode(text); }

// The client nonce of a SCRAM client-first message sent with AUTH.
std::string ClientNonce(const std::string& authLine) {
    // The message is the text after the line's last space, in base64. For user alice it decodes to
    // "n,,n=alice,r=" and the nonce, which comes last, so what follows "r=" is the whole nonce. A
    // message without "r=" gives an empty nonce.
    std::string first;
    Base64Decode(authLine.substr(authLine.rfind(' ') + 1), first);
    const size_t r = first.find("r=");
    return r == std::string::npos ? "" : first.substr(r + 2);
}

// Replies that play a SCRAM server whose server-first is made by serverFirst
// from the client's nonce, and who answers the client-final with final.
Reply ScramFirst(std::function<std::string(const std::string& nonce)> serverFirst) {
    // This covers the first reply alone; a row that goes on past it adds its answer to the
    // client-final as a second entry. serverFirst must return base64 already, since just the "+ "
    // and the line end are put around it. It is captured by copy because the reply runs long after
    // this call has returned.
    return [serverFirst](const std::string& line) -> std::optional<std::string> {
        return "+ " + serverFirst(ClientNonce(line)) + "\r\n";
    };
}
// The client's line is ignored, and the bytes go out as they stand, so the caller writes the
// status and the CRLF itself.
Reply Always(std::string bytes) {
    return [bytes](const std::string&) -> std::optional<std::string> { return bytes; };
}

class LoginFailure : public DocFixture {
protected:
    // Lists with one connection that plays script; the listing must fail
    // with one box, whose lead and text it gives.
    void ExpectFailure(Script script, const std::string& lead, const std::string& text) {
        // The script has to be in place before the document connects. Callers set the server
        // address and the password before they call this, for the same reason.
        server.AddScript(std::move(script));
        doc.ConnectToServer(false);
        EXPECT_FALSE(doc.m_bConnected);
        // The message is built only when the assertion fails. A list that is not empty then holds
        // at least two boxes, so index 1 exists and shows the unexpected one. A failure here
        // returns from this helper but not from the calling test, which goes on to its own checks.
        ASSERT_EQ(ui.boxes.size(), 1u) << (ui.boxes.empty() ? "" : Utf8(ui.boxes[1].text));
        const auto [boxLead, boxText] = SplitBox(BoxTexts()[0]);
        // The lead must open the box's first part, while text may stand anywhere in the technical
        // part. A row can therefore give just the words that matter to it.
        EXPECT_TRUE(boxLead.starts_with(lead)) << boxLead;
        EXPECT_NE(boxText.find(text), std::string::npos) << boxText;
        // Callers read Commands(0) next. Waiting until the client has left connection 0 means that
        // list can no longer grow under them.
        server.WaitForHangUp(0);
    }
};

struct Refusal {
    // More than a label: a name that starts with XOAUTH2 or OAUTHBEARER makes the loop leave the
    // password empty, so that the token comes from the command.
    const char* name;
    std::string greeting;
    std::string capa;       // the CAPA reply's lines after "+OK"
    std::string parameters; // after the server setting
    std::vector<Reply> exchange;  // the server's side after CAPA, one reply per client line
    std::string lead;       // the box's first words
    std::string text;       // a part of its technical text
    std::vector<std::string> sent;  // the client's lines, prefixes (after CAPA)
};

TEST_F(LoginFailure, EachMechanismRefusedSaysWhichAndWhatToTry) {
    ScopedEnv token("SPOOLIX_PASSWORD_COMMAND", "echo the-token");
    const std::string refused = "-ERR [AUTH] Authentication failed.\r\n";
    // The box is expected to quote status and scope out of this JSON, not the raw JSON or its
    // base64.
    const std::string json = R"({"status":"invalid_token","scope":"https://outlook.office.com/POP.AccessAsUser.All"})";
    // The expected prefixes are cut where base64 no longer depends on what follows: 3 bytes make 4
    // characters. "n,,n=alice,r" is 12 bytes, hence 16 characters before the random nonce; "alice
    // " is 6 bytes, hence 8; "n,a=alice,^Ahost" is 15, hence 20. PLAIN gives its length of 13
    // because the text contains NULs (1 + 5 + 1 + 6). In the XOAUTH2 row the literal is split
    // before "auth", or the "a" would be read as part of the hex escape.
    const Refusal rows[] = {
        {"SCRAM-SHA-256", "+OK ready", "SASL SCRAM-SHA-256 PLAIN\r\nUSER", "",
         {Always(refused)},
         "サーバーは SCRAM-SHA-256 でのログインを拒否しました。サーバーがこのログインを受け付けませんでした。",
         "CPop3::Authenticate(SCRAM-SHA-256)\n -ERR [AUTH] Authentication failed.",
         {"AUTH SCRAM-SHA-256 " + B64("n,,n=alice,r=").substr(0, 16)}},
        {"CRAM-MD5", "+OK ready", "SASL CRAM-MD5\r\nUSER", "",
         {Always("+ " + B64("<1.2@host>") + "\r\n"), Always("-ERR no\r\n")},
         "サーバーは CRAM-MD5 でのログインを拒否しました。ユーザーIDとパスワードを確認してください。",
         "CPop3::Authenticate(CRAM-MD5)\n -ERR no",
         // RFC 2195: the user, a space and HMAC-MD5 of the challenge.
         {"AUTH CRAM-MD5", B64("alice ").substr(0, 8)}},
        {"APOP", "+OK ready <1.2@host>", "USER", "",
         {Always("-ERR [AUTH] permission denied\r\n")},
         "サーバーは APOP でのログインを拒否しました。サーバーがこのログインを受け付けませんでした。",
         "CPop3::Authenticate(APOP)\n -ERR [AUTH] permission denied",
         {"APOP alice " + ApopDigest("<1.2@host>", "secret")}},
        {"PLAIN named in the clear", "+OK", "SASL PLAIN\r\nUSER", "?auth=plain",
         {Always(refused)},
         "サーバーは PLAIN でのログインを拒否しました。",
         "CPop3::Authenticate(PLAIN)",
         {"AUTH PLAIN " + B64(std::string("\0alice\0secret", 13))}},
        {"LOGIN named", "+OK", "SASL LOGIN\r\nUSER", "?auth=login",
         {Always("+ " + B64("Username:") + "\r\n"), Always("+ " + B64("Password:") + "\r\n"),
          Always("-ERR [AUTH] wrong\r\n")},
         "サーバーは LOGIN でのログインを拒否しました。",
         "CPop3::Authenticate(LOGIN)\n -ERR [AUTH] wrong",
         {"AUTH LOGIN", B64("alice"), B64("secret")}},
        {"XOAUTH2 with the server's error", "+OK", "SASL XOAUTH2\r\nUSER", "?auth=xoauth2",
         {Always("+ " + B64(json) + "\r\n"), Always("-ERR [AUTH] Invalid credentials.\r\n")},
         "サーバーは XOAUTH2 のアクセストークンを受け付けませんでした (status=invalid_token, "
         "scope=https://outlook.office.com/POP.AccessAsUser.All)。トークンの期限切れ",
         "CPop3::Authenticate(XOAUTH2)\n -ERR [AUTH] Invalid credentials.",
         // The error is answered with an empty line (Google, Microsoft).
         {"AUTH XOAUTH2 " + B64("user=alice\x01" "auth=Bearer the-token\x01\x01"), ""}},
        {"OAUTHBEARER with the server's error", "+OK", "SASL OAUTHBEARER\r\nUSER",
         "?auth=oauthbearer",
         {Always("+ " + B64(R"({"status":"401"})") + "\r\n"), Always("-ERR [AUTH] no\r\n")},
         "サーバーは OAUTHBEARER のアクセストークンを受け付けませんでした (status=401)。",
         "CPop3::Authenticate(OAUTHBEARER)",
         // RFC 7628: the error is answered with ^A.
         {"AUTH OAUTHBEARER " + B64("n,a=alice,\x01host=127.0.0.1").substr(0, 20), "AQ=="}},
    };
    for (const Refusal& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with a fresh server, so that its connection is number 0 again, the one
        // ExpectFailure and Commands(0) look at.
        server.Reset();
        // Boxes and login dialogs pile up in the fake UI. Without a new one, the counts of exactly
        // one would fail from the second row on.
        ui = FakeUi();
        settings.m_strServer = server.Address() + row.parameters;
        // A given password wins over the password command. The token rows need it empty to send
        // "the-token"; the others keep "secret" although the variable is set for them too.
        settings.m_strPassword = std::string(row.name).starts_with("XOAUTH2") ||
                                         std::string(row.name).starts_with("OAUTHBEARER")
                                     ? ""
                                     : "secret";
        Script script;
        script.Line(row.greeting).On("CAPA", "+OK\r\n" + row.capa + "\r\n.");
        for (const Reply& reply : row.exchange) script.Reply(reply);
        ExpectFailure(std::move(script), row.lead, row.text);
        // The one mechanism, then nothing: no other login on this connection.
        const std::vector<std::string> commands = Commands(0);
        // The extra one is CAPA at index 0, so row.sent[i] is compared with commands[i + 1]. The
        // equal count shows that no further login was tried, and it keeps the index below in
        // range.
        ASSERT_EQ(commands.size(), row.sent.size() + 1) << ::testing::PrintToString(commands);
        for (size_t i = 0; i < row.sent.size(); ++i) {
            EXPECT_TRUE(commands[i + 1].starts_with(row.sent[i])) << commands[i + 1];
        }
        // A refused login opens the login dialog again (here: cancelled).
        EXPECT_EQ(ui.loginsShown.size(), 1u);
    }
}

// There is no lead here as in Refusal: these rows all expect the same first words, a broken answer
// and not a refused login.
struct BadChallenge {
    const char* name;
    std::string capa;
    std::vector<Reply> exchange;
    std::string text;  // a part of the box's technical text
};

TEST_F(LoginFailure, ChallengesAClientMustNotTakeAreBrokenAnswers) {
    const std::string salt = B64("0123456789abcdef");
    // A server-first in good order: it extends the client's nonce and has a salt and a usable
    // iteration count. Rows built on it get past this step, so what fails is the reply after it.
    auto serverFirst = [salt](const std::string& nonce) {
        return B64("r=" + nonce + "server-part,s=" + salt + ",i=4096");
    };
    // Each SCRAM server-first that must fail is wrong in one point: the nonce row ignores the
    // client's nonce, the other keeps it but has i=0. The false signature is 32 bytes, the size of
    // a SHA-256 result, so its value is wrong and not its length. The 8000 letters A are
    // well-formed base64 (a multiple of 4), which leaves the length of the line as the reason. The
    // endless row repeats one challenge twelve times and expects the client to break off.
    const BadChallenge rows[] = {
        {"a SCRAM nonce that is not the client's", "SASL SCRAM-SHA-256",
         {ScramFirst([salt](const std::string&) { return B64("r=someone-elses,s=" + salt + ",i=4096"); })},
         "SASLのサーバーの応答を受け付けられません"},
        {"a SCRAM iteration count of 0", "SASL SCRAM-SHA-256",
         {ScramFirst([salt](const std::string& nonce) { return B64("r=" + nonce + "x,s=" + salt + ",i=0"); })},
         "SASLのサーバーの応答を受け付けられません"},
        {"a challenge that is not base64", "SASL SCRAM-SHA-1", {Always("+ not base64!\r\n")},
         "SASLのサーバーの応答を受け付けられません (bad base64)"},
        {"a server signature that does not verify", "SASL SCRAM-SHA-256",
         {ScramFirst(serverFirst), Always("+ " + B64("v=" + B64(std::string(32, 'x'))) + "\r\n")},
         "SASLのサーバーの応答を受け付けられません"},
        {"+OK before the server proved it knows the password", "SASL SCRAM-SHA-256",
         {ScramFirst(serverFirst), Always("+OK welcome\r\n")},
         "パスワードを知っていることを示さずにログインを認めました"},
        {"a CRAM-MD5 challenge that is not base64", "SASL CRAM-MD5", {Always("+ <1.2@host>\r\n")},
         "(bad base64)"},
        {"challenges without end", "SASL LOGIN\r\nSASL CRAM-MD5",
         {Always("+ " + B64("again") + "\r\n"), Always("+ " + B64("again") + "\r\n"),
          Always("+ " + B64("again") + "\r\n"), Always("+ " + B64("again") + "\r\n"),
          Always("+ " + B64("again") + "\r\n"), Always("+ " + B64("again") + "\r\n"),
          Always("+ " + B64("again") + "\r\n"), Always("+ " + B64("again") + "\r\n"),
          Always("+ " + B64("again") + "\r\n"), Always("+ " + B64("again") + "\r\n"),
          Always("+ " + B64("again") + "\r\n"), Always("+ " + B64("again") + "\r\n")},
         "ログインのやり取りが終わりません"},
        {"a challenge line longer than a line may be", "SASL CRAM-MD5",
         {Always("+ " + std::string(8000, 'A') + "\r\n")}, "ログインの応答の行が長すぎます"},
        {"a reply that is no POP3 reply", "SASL SCRAM-SHA-256", {Always("* what\r\n")},
         "サーバーの応答が正しくありません: * what"},
    };
    for (const BadChallenge& row : rows) {
        SCOPED_TRACE(row.name);
        server.Reset();
        ui = FakeUi();
        Script script;
        // USER is offered beside the SASL mechanism on purpose: the client has something weaker to
        // fall back on, and the check of the commands below would mean little without it.
        script.Line("+OK ready").On("CAPA", "+OK\r\n" + row.capa + "\r\nUSER\r\n.");
        for (const Reply& reply : row.exchange) script.Reply(reply);
        ExpectFailure(std::move(script), "サーバーの応答が正しくありません。", row.text);
        for (const std::string& command : Commands(0)) {
            EXPECT_FALSE(command.starts_with("USER")) << "no weaker mechanism after a failed one";
        }
        // A refused login opens the login dialog again, as the test above expects. Here the
        // server's answer was at fault, and typing another password would not help.
        EXPECT_TRUE(ui.loginsShown.empty()) << "not a refused password";
    }
}

TEST_F(LoginFailure, ANamedMechanismTheServerDoesNotOfferSendsNothing) {
    struct Case {
        const char* name;
        std::string capa;
        std::string parameters;
        std::string lead;
    };
    // The offer quoted in the box lists the SASL mechanisms in the server's order, then USER; TOP
    // is left out as it is no login. The greeting used below has no <...> timestamp, which is why
    // APOP counts as not offered. The -PLUS row differs: the server does list the mechanism, but
    // the connection has no TLS to bind to, so its lead gives that reason instead.
    const Case cases[] = {
        // Someone in between took the SASL line out of the answer: with the
        // mechanism named, no password goes out.
        {"a SASL line stripped", "USER\r\nTOP", "?auth=scram-sha-256",
         "サーバーは ?auth= で指定したログイン方式 SCRAM-SHA-256 を提供していません。"
         "サーバーが提供するのは USER です。"},
        {"OAuth2 named, passwords offered", "SASL PLAIN CRAM-MD5\r\nUSER", "?auth=xoauth2",
         "サーバーは ?auth= で指定したログイン方式 XOAUTH2 を提供していません。"
         "サーバーが提供するのは PLAIN, CRAM-MD5, USER です。"},
        {"APOP named, no timestamp", "USER", "?auth=apop",
         "サーバーは ?auth= で指定したログイン方式 APOP を提供していません。"},
        {"USER named, not listed", "SASL SCRAM-SHA-1", "?auth=user",
         "サーバーは ?auth= で指定したログイン方式 USER を提供していません。"
         "サーバーが提供するのは SCRAM-SHA-1 です。"},
        {"a -PLUS mechanism in the clear", "SASL SCRAM-SHA-256-PLUS\r\nUSER",
         "?auth=scram-sha-256-plus",
         "SCRAM-SHA-256-PLUS はTLSのチャネルバインディングを使う方式で、pop3:// か pop3s:// "
         "の接続でだけ使えます。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Reset();
        ui = FakeUi();
        settings.m_strServer = server.Address() + c.parameters;
        // The parentheses in the expected text are empty because no mechanism was started. Once
        // one has been, its name stands there, as in CPop3::Authenticate(PLAIN).
        ExpectFailure(Script().Line("+OK ready").On("CAPA", "+OK\r\n" + c.capa + "\r\n."), c.lead,
                      "CPop3::Authenticate()\n auth=");
        // The whole list is compared, so an AUTH, USER or APOP line sent after CAPA would fail the
        // row.
        EXPECT_EQ(Commands(0), std::vector<std::string>{"CAPA"});
        EXPECT_TRUE(ui.loginsShown.empty());
    }
}

TEST_F(LoginFailure, APasswordCommandThatGivesNoPasswordSendsNothing) {
    struct Case {
        const char* name;
        std::string command;
        int timeout;
        std::string lead;
    };
    // Several leads begin in the middle of the sentence, so they are searched for and not compared
    // from the start. 70000 bytes without a line end exceed the limit of 64 KiB, which is 65536.
    // With an empty first line the "secret" on the second must not be taken instead. 127 is the
    // shell's status for a command it cannot find.
    const Case cases[] = {
        {"an exit status", "echo 'gpg: decryption failed: No secret key' >&2; exit 2", 5,
         "パスワードのコマンド (SPOOLIX_PASSWORD_COMMAND) が失敗しました (終了ステータス 2)。"
         "サーバーには何も送っていません。エラー出力:「gpg: decryption failed: No secret key」"},
        {"a signal", "kill -9 $$", 5, "が失敗しました (シグナル 9 で終了)"},
        {"no output", "true", 5, "が何も出力しませんでした。最初の行がパスワード"},
        {"an empty first line", "printf '\\nsecret\\n'", 5, "が何も出力しませんでした。"},
        {"a first line without end", "head -c 70000 /dev/zero | tr '\\0' x", 5,
         "の最初の行が長すぎます (64 KiB まで)"},
        {"no end within the time-out", "echo waiting >&2; sleep 30", 1,
         "が 1 秒以内に終わらなかったため止めました。サーバーには何も送っていません。"
         "エラー出力:「waiting」"},
        {"not a command", "no-such-command-spoolix", 5, "が失敗しました (終了ステータス 127)"},
    };
    // The command is asked only when no password is set, so with the password left in place none
    // of these rows would run theirs.
    settings.m_strPassword.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui = FakeUi();
        // The time-out setting limits the command as well, in seconds: the row with 1 stops a
        // sleep of 30, while the others have 5 and end by themselves.
        settings.m_nTimeout = c.timeout;
        ScopedEnv command("SPOOLIX_PASSWORD_COMMAND", c.command);
        // ExpectFailure is no use here: it waits for connection 0 to hang up, and these rows must
        // never open one.
        doc.ConnectToServer(false);
        EXPECT_FALSE(doc.m_bConnected);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_NE(BoxLeads()[0].find(c.lead), std::string::npos) << BoxLeads()[0];
        EXPECT_TRUE(BoxDetails()[0].starts_with("SPOOLIX_PASSWORD_COMMAND\n ")) << BoxDetails()[0];
        EXPECT_TRUE(ui.loginsShown.empty()) << "the dialog would not mend the command";
    }
    // The server is not reset between the rows, so this one count covers all of them.
    EXPECT_EQ(server.ConnectionCount(), 0) << "nothing reached the server";
}

TEST_F(LoginFailure, ThePasswordCommandGivesThePasswordWhenNoneWasGiven) {
    server.UseMailbox(Messages(1), "alice", "from the command");
    // The output has a CR before the first line end and a second line. The PASS line expected
    // below shows that neither becomes part of the password.
    ScopedEnv command("SPOOLIX_PASSWORD_COMMAND", "printf 'from the command\\r\\nsecond line\\n'");
    settings.m_strPassword.clear();
    List();
    // PASS is the third command, at index 2; the assertion keeps that index in range.
    ASSERT_GE(Commands(0).size(), 3u);
    EXPECT_EQ(Commands(0)[2], "PASS from the command");
    // A password given wins over the command, which is not run then.
    server.Reset();
    server.UseMailbox(Messages(1));
    // This command would give no password if it were run, so a listing that succeeds with "secret"
    // shows that it was left alone.
    ScopedEnv failing("SPOOLIX_PASSWORD_COMMAND", "exit 1");
    settings.m_strPassword = "secret";
    // The first listing's session is ended before the next one, so that List logs in anew with the
    // changed password and the reset server.
    doc.OnFileDisconnect();
    List();
    EXPECT_EQ(Commands(0)[2], "PASS secret");
}

TEST_F(LoginFailure, StoppingWhileTheCommandRunsEndsItAtOnce) {
    ScopedEnv command("SPOOLIX_PASSWORD_COMMAND", "sleep 30");
    settings.m_strPassword.clear();
    // 60 seconds is longer than the sleep of 30, and both are longer than the 10 allowed below.
    // Neither the time-out nor the command's own end can make the test pass; only the stop can.
    settings.m_nTimeout = 60;
    // The status text is the signal that the command stage has begun. The callback runs inside
    // ConnectToServer, so it must be set before that call, and it stops the pass from there.
    ui.onStatus = [this](const std::string& text) {
        if (Utf8(text).starts_with("パスワードを SPOOLIX_PASSWORD_COMMAND から")) doc.CancelPass();
    };
    const auto start = std::chrono::steady_clock::now();
    doc.ConnectToServer(false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(doc.m_bConnected);
    // Stopping is the user's own wish and not a failure, so no box may appear.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(server.ConnectionCount(), 0);
}

// The exchanges that succeed, against GNU SASL's own server: it checks the
// proofs, so a client that computed them wrong would not get in.
TEST_F(LoginFailure, SaslMechanismsLogInWithARealServerSide) {
    for (const char* mechanism : {"SCRAM-SHA-256", "SCRAM-SHA-1", "CRAM-MD5", "PLAIN", "LOGIN",
                                  "DIGEST-MD5"}) {
        SCOPED_TRACE(mechanism);
        server.Reset();
        // One server object per mechanism holds the state of that exchange. It is shared because
        // the script's reply function uses it while the test still needs it for LoggedIn at the
        // end.
        auto sasl = std::make_shared<SaslServer>("alice", "secret");
        server.AddScript(Script()
                             .Line("+OK ready")
                             .On("CAPA", "+OK\r\nSASL " + std::string(mechanism) + "\r\nUSER\r\n.")
                             .Replies(4, [sasl](const std::string& line) { return sasl->Answer(line); }));
        // Naming the mechanism settles the choice, although USER is offered too, and lets PLAIN
        // and LOGIN be used on this connection without TLS.
        settings.m_strServer = server.Address() + "?auth=" + mechanism;
        // CPop3 is driven directly and not through the document, which would go on to list the
        // mailbox; the script has no answers for that. Connect must come first, since LogIn is
        // given the capabilities known from it.
        CPop3 pop;
        pop.Connect(settings.m_strServer, 5);
        LogIn(pop, settings, *pop.KnownCapabilities());
        EXPECT_TRUE(pop.GetProgress().m_bLoggedIn);
        EXPECT_EQ(pop.GetProgress().m_strMechanism, mechanism);
        // Both sides have to agree: the client could report a login that the SASL server never
        // completed.
        EXPECT_TRUE(sasl->LoggedIn());
        pop.Abandon();
    }
}

}  // namespace
