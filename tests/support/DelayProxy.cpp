/*
 * Joins each accepted connection to the upstream port with two Pump calls, one for each direction.
 * A Pump reads chunks, stamps them with the time they are due and hands them through its
 * ChunkQueue to a writer thread, which sleeps until then. Both Pumps share a Link, whose count of
 * chunks under way decides whether a client write came after a wait. What the client's Pump sees
 * goes into m_connections, which is guarded by m_mutex because connections and the test use it at
 * once.
 */
#include "support/DelayProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
    Clock::time_point due;
    std::string bytes;  // empty: the end of the stream
};

// Chunks on their way in one direction.
class ChunkQueue {
public:
    void Push(Chunk chunk) {
        {
            std::lock_guard lock(m_mutex);
            m_chunks.push_back(std::move(chunk));
        }
        // Notified after the lock is released, so the woken reader does not run into a held mutex.
        m_changed.notify_one();
    }
    Chunk Pop() {
        std::unique_lock lock(m_mutex);
        // Waits without a time limit, so Pump must push an end chunk whenever it stops reading.
        m_changed.wait(lock, [this] { return !m_chunks.empty(); });
        Chunk chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        return chunk;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_chunks;
};

// The first word of each line of a client's chunk (a command's name; never
// an argument, which may be a password).
std::vector<std::string> CommandNames(const std::string& bytes) {
    std::vector<std::string> names;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        // "RETR 1\r" gives "RETR". Without a space or CR the search returns npos, and the minimum
        // cuts the word to 8 characters.
        names.push_back(line.substr(0, std::min(line.find_first_of(" \r"), size_t(8))));
        at = end + 1;
    }
    return names;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n <= 0) return false;
        offset += static_cast<size_t>(n);
    }
    return true;
}

int ConnectUpstream(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// What both directions of one connection share: the chunks on their way
// in either direction (read and not yet written whole).
struct DelayProxy::Link {
    size_t connection;
    // Atomic because four threads use it: the reader and the writer of each direction.
    std::atomic<int> inFlight{0};
};

DelayProxy::DelayProxy(int upstreamPort, std::chrono::microseconds oneWay)
    : LoopbackServer("DelayProxy"), m_upstreamPort(upstreamPort), m_oneWay(oneWay) {
    // Started in the body, when the members that Accepted reads are set.
    Start();
}

// Stops while this object's members still exist, as running connections use them.
DelayProxy::~DelayProxy() { Stop(); }

std::vector<DelayProxy::Connection> DelayProxy::Connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void DelayProxy::ClearLog() {
    std::lock_guard lock(m_mutex);
    for (Connection& connection : m_connections) connection.writes.clear();
    m_connections.clear();
}

void DelayProxy::Log(size_t connection, const Write& write) {
    std::lock_guard lock(m_mutex);
    if (connection >= m_connections.size()) return;  // the log was cleared meanwhile
    m_connections[connection].writes.push_back(write);
    // Adds 1 for a write that came after a wait, else 0.
    m_connections[connection].turns += write.waited;
}

void DelayProxy::Ended(size_t connection) {
    std::lock_guard lock(m_mutex);
    if (connection >= m_connections.size()) return;
    m_connections[connection].closed = Clock::now();
    m_connections[connection].ended = true;
}

std::function<void()> DelayProxy::Accepted(int fd) {
    size_t index;
    {
        std::lock_guard lock(m_mutex);
        index = m_connections.size();
        Connection connection;
        connection.opened = connection.closed = Clock::now();
        m_connections.push_back(connection);
    }
    return [this, fd, index] {
        int upstream = ConnectUpstream(m_upstreamPort);
        if (upstream < 0) {
            ::close(fd);
            return;
        }
        // Without TCP_NODELAY the kernel may hold small writes back, adding a delay beyond oneWay.
        for (int socket : {fd, upstream}) {
            int one = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        Link link{index};
        std::thread back([this, upstream, fd, &link] { Pump(upstream, fd, link, false); });
        Pump(fd, upstream, link, true);
        // The other thread uses link and both sockets, so it must end before they are closed or go
        // out of scope.
        back.join();
        ::close(fd);
        ::close(upstream);
        Ended(index);
    };
}

void DelayProxy::Pump(int from, int to, Link& link, bool fromClient) {
    ChunkQueue queue;
    std::thread writer([&] {
        for (;;) {
            Chunk chunk = queue.Pop();
            // The shutdown after the loop passes the end of the stream on, while the other
            // direction can still carry data.
            if (chunk.bytes.empty()) break;
            std::this_thread::sleep_until(chunk.due);
            // Once it is written the other side may answer at once: it is
            // no longer on its way from then.
            --link.inFlight;
            if (!WriteAll(to, chunk.bytes)) break;
        }
        ::shutdown(to, SHUT_WR);
    });
    char buffer[65536];
    // The second entry wakes the poll when the proxy is stopped, even on a silent connection.
    pollfd fds[2] = {{from, POLLIN, 0}, {StopFd(), POLLIN, 0}};
    for (;;) {
        int result = ::poll(fds, 2, -1);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0 || fds[1].revents != 0) break;
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        std::string bytes(buffer, static_cast<size_t>(n));
        const Clock::time_point now = Clock::now();
        // Logged before the count goes up; otherwise the chunk would count itself and no write
        // would seem to come after a wait.
        if (fromClient) Log(link.connection, {now, CommandNames(bytes), link.inFlight == 0});
        ++link.inFlight;
        // With a delay of 10 ms, chunks read at 0 and 1 ms are due at 10 and 11 ms, as reading
        // goes on while the writer sleeps.
        queue.Push({now + m_oneWay, std::move(bytes)});
    }
    // Queued behind the chunks already read, so the writer gets to those first.
    queue.Push({Clock::now(), {}});
    writer.join();
}
