// The server side of a POP3 AUTH exchange (RFC 5034) played by GNU SASL, for
// a fake server's script: every mechanism really checks what the client
// sends (the SCRAM proofs, the channel binding of -PLUS), so a test shows a
// client that logs in with a real server's checks.
//
// Usage:
//   auto sasl = std::make_shared<SaslServer>("alice", "secret");
//   script.Line("+OK ready").On("CAPA", ...).Replies(4, sasl->Player());
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct Gsasl;
struct Gsasl_session;

class SaslServer {
public:
    // The channel binding the server checks a -PLUS client against: its
    // type ("tls-exporter", "tls-unique") and bytes, asked for when needed.
    struct Binding {
        std::string type;
        std::string data;
    };
    using BindingSource = std::function<Binding()>;

    SaslServer(std::string user, std::string password, BindingSource binding = {});
    ~SaslServer();
    SaslServer(const SaslServer&) = delete;
    SaslServer& operator=(const SaslServer&) = delete;

    // The reply to one client line: "AUTH <mechanism> [initial response]"
    // first, then the client's responses. "+ <base64>\r\n" while the
    // exchange goes on, "+OK ...\r\n" once it succeeded, "-ERR [AUTH]
    // ...\r\n" when it failed or was cancelled ("*").
    std::string Answer(const std::string& line);
    // Answer as a script's reply step.
    std::function<std::optional<std::string>(const std::string&)> Player();

    bool LoggedIn() const { return m_bLoggedIn; }
    // The client's messages as received, decoded (the GS2 header of SCRAM
    // shows whether it bound the channel).
    const std::vector<std::string>& ClientMessages() const { return m_clientMessages; }

private:
    static int Callback(Gsasl* context, Gsasl_session* session, int property);
    std::string Step(const std::string& input);

    std::string m_strUser;
    std::string m_strPassword;
    BindingSource m_binding;
    Gsasl* m_pContext = nullptr;
    Gsasl_session* m_pSession = nullptr;
    bool m_bFinal = false;  // the last challenge carried the server's final data
    bool m_bLoggedIn = false;
    std::vector<std::string> m_clientMessages;
};
