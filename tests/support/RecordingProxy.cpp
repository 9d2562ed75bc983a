/*
 * Relays bytes between a client and an upstream server and keeps a copy of what the client sent.
 * The base class accepts connections and runs Relay() on a thread for each, which opens its own
 * upstream connection. All relays append to one shared string, so a mutex guards it against them
 * and against ClientBytes().
 */
#include "support/RecordingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One send may take only part of the data, so it repeats from the offset until all is gone.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
// process.
bool WriteAll(int fd, const char* data, size_t length) {
    size_t offset = 0;
    while (offset < length) {
        const ssize_t n = ::send(fd, data + offset, length - offset, MSG_NOSIGNAL);
        if (n <= 0) return false;
        offset += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

RecordingProxy::RecordingProxy(std::string upstreamHost, int upstreamPort)
    : LoopbackServer("recording proxy"),
      m_strUpstreamHost(std::move(upstreamHost)),
      m_upstreamPort(upstreamPort) {
    // Starting comes last, since a connection may use the upstream members at once.
    Start();
}

RecordingProxy::~RecordingProxy() { Stop(); }

std::string RecordingProxy::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

std::string RecordingProxy::ClientBytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strClientBytes;
}

std::function<void()> RecordingProxy::Accepted(int fd) {
    return [this, fd] { Relay(fd); };
}

void RecordingProxy::Relay(int client) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, m_strUpstreamHost.c_str(), &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(m_upstreamPort));
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (upstream >= 0) ::close(upstream);
        ::close(client);
        return;
    }
    for (;;) {
        pollfd entries[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {StopFd(), POLLIN, 0}};
        // The relay also ends after 30 seconds without traffic in either direction, or when poll
        // fails.
        if (::poll(entries, 3, 30000) <= 0 || (entries[2].revents & POLLIN)) break;
        char chunk[16384];
        if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Recording comes before forwarding, so bytes that the upstream has answered are
                // already in ClientBytes().
                m_strClientBytes.append(chunk, static_cast<size_t>(got));
            }
            if (!WriteAll(upstream, chunk, static_cast<size_t>(got))) break;
        }
        if (entries[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(upstream, chunk, sizeof chunk, 0);
            if (got <= 0 || !WriteAll(client, chunk, static_cast<size_t>(got))) break;
        }
    }
    ::close(upstream);
    ::close(client);
}
