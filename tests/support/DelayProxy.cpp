#include "support/DelayProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
        m_changed.notify_one();
    }
    Chunk Pop() {
        std::unique_lock lock(m_mutex);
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

bool WriteAll(int fd, const std::string& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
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

DelayProxy::DelayProxy(int upstreamPort, std::chrono::microseconds oneWay)
    : LoopbackServer("DelayProxy"), m_upstreamPort(upstreamPort), m_oneWay(oneWay) {
    Start();
}

DelayProxy::~DelayProxy() { Stop(); }

std::function<void()> DelayProxy::Accepted(int fd) {
    return [this, fd] {
        int upstream = ConnectUpstream(m_upstreamPort);
        if (upstream < 0) {
            ::close(fd);
            return;
        }
        for (int socket : {fd, upstream}) {
            int one = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        std::thread back([this, upstream, fd] { Pump(upstream, fd); });
        Pump(fd, upstream);
        back.join();
        ::close(fd);
        ::close(upstream);
    };
}

void DelayProxy::Pump(int from, int to) {
    ChunkQueue queue;
    std::thread writer([&] {
        for (;;) {
            Chunk chunk = queue.Pop();
            if (chunk.bytes.empty()) break;
            std::this_thread::sleep_until(chunk.due);
            if (!WriteAll(to, chunk.bytes)) break;
        }
        ::shutdown(to, SHUT_WR);
    });
    char buffer[65536];
    pollfd fds[2] = {{from, POLLIN, 0}, {StopFd(), POLLIN, 0}};
    for (;;) {
        int result = ::poll(fds, 2, -1);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0 || fds[1].revents != 0) break;
        ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        queue.Push({Clock::now() + m_oneWay, std::string(buffer, static_cast<size_t>(n))});
    }
    queue.Push({Clock::now(), {}});
    writer.join();
}
