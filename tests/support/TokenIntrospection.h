// A token introspection endpoint (RFC 7662) on 127.0.0.1 for Dovecot's
// oauth2 passdb: it answers every HTTP POST whose form holds
// "token=<a token it knows>" with {"active":true,"username":"<its user>"},
// and any other with {"active":false}. It records the tokens it was asked
// about.
//
// Usage:
//   TokenIntrospection endpoint({{"good-token", "alice"}});
//   options.oauth2IntrospectionUrl = endpoint.Url();
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

class TokenIntrospection : public LoopbackServer {
public:
    // tokens: each known token with its user.
    explicit TokenIntrospection(std::map<std::string, std::string> tokens);
    ~TokenIntrospection() override;

    // "http://127.0.0.1:<port>/introspect"
    std::string Url() const;
    std::vector<std::string> Asked() const;

private:
    std::function<void()> Accepted(int fd) override;
    void Serve(int fd);

    std::map<std::string, std::string> m_tokens;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
};
