/*
 * Turns POP3 AUTH lines into GNU SASL steps and the results back into reply lines. The first line
 * given to Answer() chooses the mechanism and opens the session; later lines are decoded and
 * passed to Step(). While stepping, the library calls Callback() for the password, the channel
 * binding and the service names. The session is kept until destruction, so one object plays one
 * exchange.
 */
#include "support/SaslServer.h"

#include <gsasl.h>

#include <stdexcept>

#include "net/Base64.h"

SaslServer::SaslServer(std::string user, std::string password, BindingSource binding)
    : m_strUser(std::move(user)), m_strPassword(std::move(password)), m_binding(std::move(binding)) {
    if (gsasl_init(&m_pContext) != GSASL_OK) throw std::runtime_error("gsasl_init");
    gsasl_callback_set(m_pContext, [](Gsasl* context, Gsasl_session* session, Gsasl_property property) {
        return SaslServer::Callback(context, session, property);
    });
    // The library calls a plain function without an object, so the hook carries this to
    // Callback().
    gsasl_callback_hook_set(m_pContext, this);
}

SaslServer::~SaslServer() {
    // The session belongs to the context and has to be finished before it.
    if (m_pSession != nullptr) gsasl_finish(m_pSession);
    gsasl_done(m_pContext);
}

int SaslServer::Callback(Gsasl* context, Gsasl_session* session, int property) {
    auto* self = static_cast<SaslServer*>(gsasl_callback_hook_get(context));
    // gsasl_property_fast only looks up what is stored; gsasl_property_get could call this
    // callback again for a missing value.
    const char* authid = gsasl_property_fast(session, GSASL_AUTHID);
    const bool known = authid != nullptr && self->m_strUser == authid;
    switch (property) {
        case GSASL_PASSWORD:
            // An unknown user gets no password, so the mechanism cannot verify a proof and the
            // step fails.
            if (!known) return GSASL_NO_CALLBACK;
            gsasl_property_set(session, GSASL_PASSWORD, self->m_strPassword.c_str());
            return GSASL_OK;
        // Mechanisms that send the password itself, such as PLAIN, are decided here by comparing
        // both name and password.
        case GSASL_VALIDATE_SIMPLE: {
            const char* password = gsasl_property_fast(session, GSASL_PASSWORD);
            return known && password != nullptr && self->m_strPassword == password
                       ? GSASL_OK
                       : GSASL_AUTHENTICATION_ERROR;
        }
        case GSASL_CB_TLS_EXPORTER:
        case GSASL_CB_TLS_UNIQUE: {
            if (!self->m_binding) return GSASL_NO_CALLBACK;
            const Binding binding = self->m_binding();
            const bool exporter = property == GSASL_CB_TLS_EXPORTER;
            // The binding has to be of the type the library asked for: with a "tls-unique" source,
            // a request for the exporter is answered as if there were no binding.
            if (binding.type != (exporter ? "tls-exporter" : "tls-unique")) return GSASL_NO_CALLBACK;
            // GNU SASL expects channel binding properties in base64, not as raw bytes.
            gsasl_property_set(session, static_cast<Gsasl_property>(property),
                               Base64Encode(binding.data).c_str());
            return GSASL_OK;
        }
        case GSASL_SERVICE:
            gsasl_property_set(session, GSASL_SERVICE, "pop");
            return GSASL_OK;
        case GSASL_HOSTNAME:
            gsasl_property_set(session, GSASL_HOSTNAME, "localhost");
            return GSASL_OK;
        default:
            return GSASL_NO_CALLBACK;
    }
}

std::string SaslServer::Step(const std::string& input) {
    m_clientMessages.push_back(input);
    char* out = nullptr;
    size_t length = 0;
    const int rc = gsasl_step(m_pSession, input.data(), input.size(), &out, &length);
    // The length is used because the output may hold zero bytes. The library allocated it, so
    // gsasl_free releases it.
    const std::string output = out != nullptr ? std::string(out, length) : std::string();
    gsasl_free(out);
    if (rc == GSASL_NEEDS_MORE) return "+ " + Base64Encode(output) + "\r\n";
    if (rc != GSASL_OK) return "-ERR [AUTH] Authentication failed (" + std::string(gsasl_strerror(rc)) + ")\r\n";
    // SCRAM ends this way: the server's final message still has to reach the client, so +OK waits
    // for the client's empty line.
    if (!output.empty()) {
        // Data with success goes as a last challenge (RFC 5034).
        m_bFinal = true;
        return "+ " + Base64Encode(output) + "\r\n";
    }
    m_bLoggedIn = true;
    return "+OK Logged in.\r\n";
}

std::string SaslServer::Answer(const std::string& line) {
    if (m_pSession == nullptr) {
        if (!line.starts_with("AUTH ")) return "-ERR expected AUTH\r\n";
        const std::string rest = line.substr(5);
        const size_t space = rest.find(' ');
        // For "AUTH PLAIN abcd" the space is at 5 in rest, giving "PLAIN" and "abcd". Without a
        // space, npos makes the mechanism all of rest.
        const std::string mechanism = rest.substr(0, space);
        if (gsasl_server_start(m_pContext, mechanism.c_str(), &m_pSession) != GSASL_OK) {
            m_pSession = nullptr;
            return "-ERR Unsupported mechanism\r\n";
        }
        // With no initial response an empty step draws the first challenge, and ClientMessages()
        // gains an empty entry.
        if (space == std::string::npos) return Step("");
        const std::string initial = rest.substr(space + 1);
        std::string decoded;
        // A lone "=" stands for an initial response that is present but empty, so it is not
        // decoded.
        if (initial != "=" && !Base64Decode(initial, decoded)) return "-ERR bad base64\r\n";
        return Step(decoded);
    }
    if (line == "*") return "-ERR Authentication cancelled\r\n";
    if (m_bFinal) {
        m_bFinal = false;
        if (!line.empty()) return "-ERR expected an empty response\r\n";
        m_bLoggedIn = true;
        return "+OK Logged in.\r\n";
    }
    std::string decoded;
    if (!Base64Decode(line, decoded)) return "-ERR bad base64\r\n";
    return Step(decoded);
}

std::function<std::optional<std::string>(const std::string&)> SaslServer::Player() {
    // The function holds a bare this, so the SaslServer has to outlive it.
    return [this](const std::string& line) -> std::optional<std::string> { return Answer(line); };
}
