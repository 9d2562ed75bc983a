/*
 * Runs a SASL login over a POP3 conversation: GNU SASL computes the client's messages, CPop3
 * carries them as lines, and Base64 stands between the two. Start sets up the library session and
 * must come before Run, which sends AUTH and then answers challenge after challenge through Step.
 * Step keeps the library's last result code, and Run consults it before it accepts a "+OK" to a
 * SCRAM login. Failures leave as exceptions, so EndLogin is reached only when Run returned
 * normally.
 */
#include "net/SaslLogin.h"

#include <gsasl.h>

#include <memory>

#include "mail/CodePage.h"
#include "net/Base64.h"

namespace {

// Exchanges beyond this many challenges are a server that never ends.
constexpr int kMaxRounds = 10;
// RFC 5034: an AUTH command with its initial response within 255 octets.
constexpr size_t kMaxAuthCommand = 255;

struct ContextFree {
    void operator()(Gsasl* context) const { gsasl_done(context); }
};
struct SessionFree {
    void operator()(Gsasl_session* session) const { gsasl_finish(session); }
};

// The mechanisms whose client speaks first.
bool SendsFirst(const std::string& mechanism) {
    return mechanism == "PLAIN" || mechanism.starts_with("SCRAM-");
}

bool IsScram(const std::string& mechanism) { return mechanism.starts_with("SCRAM-"); }

// One login attempt: it holds the library's context and session for its lifetime and refers to the
// caller's CPop3, which must outlive it.
class CSaslExchange {
public:
    CSaslExchange(CPop3& pop3, const std::string& mechanism)
        : m_pop3(pop3), m_strMechanism(mechanism),
          m_strCheck("CPop3::Authenticate(" + mechanism + ")") {}

    void Start(const std::string& user, const std::string& password, const std::string& host) {
        Gsasl* context = nullptr;
        if (gsasl_init(&context) != GSASL_OK) Fail("gsasl_init");
        // Owned from here on, so that a failing gsasl_client_start below still releases the
        // context when Fail throws.
        m_pContext.reset(context);
        Gsasl_session* session = nullptr;
        const int rc = gsasl_client_start(context, m_strMechanism.c_str(), &session);
        if (rc != GSASL_OK) Fail(gsasl_strerror(rc));
        m_pSession.reset(session);
        gsasl_property_set(session, GSASL_AUTHID, user.c_str());
        gsasl_property_set(session, GSASL_PASSWORD, password.c_str());
        gsasl_property_set(session, GSASL_SERVICE, "pop");
        gsasl_property_set(session, GSASL_HOSTNAME, host.c_str());
        std::string type;
        const std::string binding = m_pop3.ChannelBinding(&type);
        // Only a -PLUS mechanism is given the binding: GNU SASL 2 refuses
        // a plain SCRAM that has one, and sends "n" for it without.
        if (!binding.empty() && m_strMechanism.ends_with("-PLUS")) {
            // GNU SASL expects the binding as Base64 text, not as raw bytes. It copies property
            // values, so the temporary string may die after the call.
            gsasl_property_set(session,
                               type == "tls-exporter" ? GSASL_CB_TLS_EXPORTER : GSASL_CB_TLS_UNIQUE,
                               Base64Encode(binding).c_str());
        }
    }

    void Run() {
        std::string command = "AUTH " + m_strMechanism;
        std::string initial;
        bool initialSent = false;
        if (SendsFirst(m_strMechanism)) {
            initial = Step("");
            // "=" stands for an initial response that is present but empty; without it the server
            // would take the response for missing and ask for it.
            const std::string encoded = initial.empty() ? "=" : Base64Encode(initial);
            if (command.size() + 1 + encoded.size() <= kMaxAuthCommand) {
                command += " " + encoded;
                initialSent = true;
            }
        }
        m_pop3.SendLoginLine(command);
        // round counts every challenge, the empty one that asks for the initial response included.
        // Rounds 0 to 9 are answered; an eleventh challenge ends the login as broken.
        for (int round = 0;; ++round) {
            std::string data;
            switch (m_pop3.ReadLoginReply(&data)) {
                case CPop3::LoginReply::Ok:
                    // The last step gives GSASL_OK only once the server's final message has been
                    // verified. A "+OK" that arrives while the library still wants more input
                    // comes from a server that has not proved it knows the password.
                    if (IsScram(m_strMechanism) && m_nLast != GSASL_OK) {
                        m_pop3.BrokenLogin(m_strCheck,
                                           Utf8ToSjis("サーバーがパスワードを知っていることを示さずに"
                                                      "ログインを認めました (SCRAMのserver-finalがありません)"));
                    }
                    return;
                case CPop3::LoginReply::Refused:
                    // No break is needed: RefusedLogin does not return.
                    m_pop3.RefusedLogin(m_strCheck);
                case CPop3::LoginReply::Challenge:
                    break;
            }
            if (round >= kMaxRounds) {
                m_pop3.BrokenLogin(m_strCheck, Utf8ToSjis("ログインのやり取りが終わりません"));
            }
            if (SendsFirst(m_strMechanism) && !initialSent) {
                // The empty challenge that asks for the initial response.
                if (!data.empty()) Broken("initial challenge not empty");
                initialSent = true;
                // The response computed before AUTH is reused. Another Step would advance the
                // session and feed it the empty challenge as if it were the server's first
                // message.
                m_pop3.SendLoginLine(Base64Encode(initial));
                continue;
            }
            std::string challenge;
            if (!Base64Decode(data, challenge)) Broken("bad base64");
            m_pop3.SendLoginLine(Base64Encode(Step(challenge)));
        }
    }

private:
    // One step of the mechanism with the server's challenge; its answer.
    std::string Step(const std::string& challenge) {
        char* out = nullptr;
        size_t length = 0;
        const int rc = gsasl_step(m_pSession.get(), challenge.data(), challenge.size(), &out, &length);
        // Takes over the library's buffer before the result is checked, so that it is freed also
        // when Broken throws.
        std::unique_ptr<char, decltype(&gsasl_free)> answer(out, &gsasl_free);
        if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) Broken(gsasl_strerror(rc));
        m_nLast = rc;
        // The length is passed because the answer may hold NUL bytes, as a PLAIN response does
        // between its fields.
        return out != nullptr ? std::string(out, length) : std::string();
    }

    [[noreturn]] void Broken(const char* reason) {
        m_pop3.BrokenLogin(m_strCheck, Utf8ToSjis("SASLのサーバーの応答を受け付けられません (") +
                                           reason + ")");
    }

    // Used by Start alone, thus before this login has sent a line; unlike Broken it reports a
    // local failure and does not touch the connection.
    [[noreturn]] void Fail(const char* reason) {
        throw CBlockingSocketException(m_strCheck + "\n GNU SASL: " + reason);
    }

    CPop3& m_pop3;
    std::string m_strMechanism;
    std::string m_strCheck;
    // The order of these two matters: members are destroyed in reverse, so the session is finished
    // before the context it was made from.
    std::unique_ptr<Gsasl, ContextFree> m_pContext;
    std::unique_ptr<Gsasl_session, SessionFree> m_pSession;
    int m_nLast = GSASL_NEEDS_MORE;
};

}  // namespace

void SaslLogIn(CPop3& pop3, const std::string& mechanism, const std::string& user,
               const std::string& password, const std::string& host) {
    // Comes first so that the progress names this mechanism even when the set-up fails.
    pop3.BeginLogin(mechanism);
    CSaslExchange exchange(pop3, mechanism);
    exchange.Start(user, password, host);
    exchange.Run();
    pop3.EndLogin();
}
