// A TCP proxy on 127.0.0.1 that passes every connection on to an upstream
// address and records the bytes the client sent, as they went over the
// wire (encrypted once TLS began): for a test that must show what never
// went out in the clear.
#pragma once

#include <mutex>
#include <string>

#include "support/LoopbackServer.h"

class RecordingProxy : public LoopbackServer {
public:
    // upstreamHost: a numeric IPv4 address ("127.0.0.2").
    RecordingProxy(std::string upstreamHost, int upstreamPort);
    ~RecordingProxy() override;

    // "127.0.0.1:<port>"
    std::string Address() const;
    // Everything clients sent, all connections in order of arrival.
    std::string ClientBytes() const;

private:
    std::function<void()> Accepted(int fd) override;
    void Relay(int client);

    std::string m_strUpstreamHost;
    int m_upstreamPort;
    mutable std::mutex m_mutex;
    std::string m_strClientBytes;
};
