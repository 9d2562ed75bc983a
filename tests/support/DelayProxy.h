// A TCP proxy on 127.0.0.1 that adds a round trip to every connection, as a
// real network would: each accepted connection is joined to 127.0.0.1:
// upstream, and every chunk read in either direction is written on one-way
// delay after it was read. Each chunk keeps its own time: chunks never wait
// behind each other, so a stream of pipelined commands or replies is
// delayed, not slowed down.
#pragma once

#include <chrono>

#include "support/LoopbackServer.h"

class DelayProxy : public LoopbackServer {
public:
    // The round trip added is twice oneWay.
    DelayProxy(int upstreamPort, std::chrono::microseconds oneWay);
    ~DelayProxy() override;

private:
    std::function<void()> Accepted(int fd) override;
    // Copies from one socket to the other, each chunk after the delay, until
    // either side ends or the proxy stops.
    void Pump(int from, int to);

    int m_upstreamPort;
    std::chrono::microseconds m_oneWay;
};
