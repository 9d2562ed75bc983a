// A TCP proxy on 127.0.0.1 that adds a round trip to every connection, as a
// real network would: each accepted connection is joined to 127.0.0.1:
// upstream, and every chunk read in either direction is written on one-way
// delay after it was read. Each chunk keeps its own time: chunks never wait
// behind each other, so a stream of pipelined commands or replies is
// delayed, not slowed down.
//
// The proxy also tells how a conversation spent its round trips. A client
// write that reaches the proxy while nothing is on its way in either
// direction was sent after the client had waited for everything the server
// owed it: one round trip paid after another. Those writes are counted per
// connection (Turns); a write sent while replies are still streaming in (a
// pipelined window refilled) is not. Every client write is logged with its
// time and the commands it held, so that a benchmark can tell the phases of
// a conversation apart.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

class DelayProxy : public LoopbackServer {
public:
    using Clock = std::chrono::steady_clock;

    // One client write: when it reached the proxy, the first word of each
    // line it held ("USER", "TOP", ...), and whether it came after a wait.
    struct Write {
        Clock::time_point at;
        std::vector<std::string> commands;
        bool waited = false;
    };
    // One connection through the proxy.
    struct Connection {
        Clock::time_point opened;
        Clock::time_point closed;  // opened until it has ended
        bool ended = false;
        int turns = 0;  // client writes that came after a wait
        std::vector<Write> writes;
    };

    // The round trip added is twice oneWay.
    DelayProxy(int upstreamPort, std::chrono::microseconds oneWay);
    ~DelayProxy() override;

    // The connections accepted since the last ClearLog, in the order of
    // accepting.
    std::vector<Connection> Connections() const;
    void ClearLog();

private:
    struct Link;

    std::function<void()> Accepted(int fd) override;
    // Copies from one socket to the other, each chunk after the delay, until
    // either side ends or the proxy stops. fromClient: the chunks are the
    // client's, and are logged.
    void Pump(int from, int to, Link& link, bool fromClient);
    void Log(size_t connection, const Write& write);
    void Ended(size_t connection);

    int m_upstreamPort;
    std::chrono::microseconds m_oneWay;
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
};
