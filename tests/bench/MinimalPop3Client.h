// The smallest pipelined POP3 client, for the benchmarks to measure the
// bound of what pipelining can give: a line reader over a socket, LIST once,
// TOP n 10 in a window, replies counted by their ends; and the round trip
// through a proxy.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/Dovecot.h"

namespace minimalpop3 {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A plain socket connected to 127.0.0.1:port, or -1.
inline int Dial(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The smallest pipelined client that lists a mailbox: a line reader over a
// socket, LIST once, TOP n 10 in a window, replies counted by their ends.
class MinimalClient {
public:
    explicit MinimalClient(int fd) : m_fd(fd) {}
    ~MinimalClient() { ::close(m_fd); }

    std::string Line() {
        for (;;) {
            size_t lf = m_in.find('\n', m_pos);
            if (lf != std::string::npos) {
                std::string line = m_in.substr(m_pos, lf + 1 - m_pos);
                m_pos = lf + 1;
                return line;
            }
            m_in.erase(0, m_pos);
            m_pos = 0;
            Pump();
        }
    }
    void Send(const std::string& text) { m_out += text; }
    // Multi-line body up to ".": the number of lines.
    int SkipMultiLine() {
        int lines = 0;
        while (Line() != ".\r\n") ++lines;
        return lines;
    }
    // A positive status line and data up to the terminating line, read as
    // raw bytes and kept no longer than needed to find the end: the bytes.
    size_t SkipData() {
        Line();
        size_t bytes = m_in.size() - m_pos;
        m_in.erase(0, m_pos);
        m_pos = 0;
        while (m_in.size() < 5 || m_in.compare(m_in.size() - 5, 5, "\r\n.\r\n") != 0) {
            const std::string tail = m_in.substr(m_in.size() < 4 ? 0 : m_in.size() - 4);
            m_in = tail;
            const size_t before = m_in.size();
            Pump();
            bytes += m_in.size() - before;
        }
        m_in.clear();
        return bytes;
    }

private:
    // Sends what it can and waits for data.
    void Pump() {
        for (;;) {
            pollfd entry{m_fd, static_cast<short>(POLLIN | (m_out.empty() ? 0 : POLLOUT)), 0};
            ::poll(&entry, 1, -1);
            if (entry.revents & POLLOUT) {
                ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) m_out.erase(0, static_cast<size_t>(n));
            }
            if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
                char chunk[65536];
                ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    std::fprintf(stderr, "minimal client: connection closed\n");
                    std::exit(1);
                }
                m_in.append(chunk, static_cast<size_t>(n));
                return;
            }
        }
    }

    int m_fd;
    std::string m_in;
    size_t m_pos = 0;
    std::string m_out;
};

// Reads the greeting and logs in.
inline void LogIn(MinimalClient& client, const Dovecot& dovecot) {
    client.Line();
    client.Send("USER " + dovecot.User() + "\r\n");
    client.Line();
    client.Send("PASS " + dovecot.Password() + "\r\n");
    client.Line();
}

inline double RunMinimal(const Dovecot& dovecot, int port, int expected, int window) {
    const auto start = Clock::now();
    MinimalClient client(Dial(port));
    LogIn(client, dovecot);
    client.Send("STAT\r\n");
    const int count = std::atoi(client.Line().c_str() + 4);
    client.Send("LIST\r\n");
    client.Line();
    client.SkipMultiLine();
    int sent = 0;
    for (; sent < std::min(window, count); ++sent) {
        client.Send("TOP " + std::to_string(sent + 1) + " 10\r\n");
    }
    for (int done = 0; done < count; ++done) {
        client.Line();
        client.SkipMultiLine();
        if (sent < count) client.Send("TOP " + std::to_string(++sent) + " 10\r\n");
    }
    client.Send("QUIT\r\n");
    client.Line();
    if (count != expected) std::fprintf(stderr, "minimal client saw %d messages\n", count);
    return Since(start);
}

// The round trip through the proxy: the median of 21 NOOPs.
inline double RoundTripMs(const Dovecot& dovecot, int port) {
    MinimalClient client(Dial(port));
    LogIn(client, dovecot);
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        const auto start = Clock::now();
        client.Send("NOOP\r\n");
        client.Line();
        times.push_back(Since(start) * 1000);
    }
    client.Send("QUIT\r\n");
    client.Line();
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace minimalpop3
