/*
 * Runs one accept thread that starts a further thread for each connection and ends them all
 * through a single eventfd. The constructor binds and listens, but accepting begins with Start(),
 * once the derived object can answer Accepted(). Stop() raises the flag, wakes the polls, then
 * joins the accept thread before the connection threads.
 */
#include "support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

LoopbackServer::LoopbackServer(std::string name) {
    // Polling does not consume the count that Stop() writes, so one write wakes every thread
    // polling this descriptor.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_stopFd < 0 || m_listenFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The reason is taken first because close may change errno. The destructor does not run
        // after a throwing constructor, so the descriptors are closed here.
        std::string reason = std::strerror(errno);
        if (m_listenFd >= 0) ::close(m_listenFd);
        if (m_stopFd >= 0) ::close(m_stopFd);
        throw std::runtime_error(name + ": cannot listen on 127.0.0.1: " + reason);
    }
    m_port = ntohs(address.sin_port);
}

LoopbackServer::~LoopbackServer() {
    Stop();
    ::close(m_listenFd);
    ::close(m_stopFd);
}

void LoopbackServer::Start() {
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

void LoopbackServer::Stop() {
    if (m_stopped.exchange(true)) return;
    uint64_t one = 1;
    if (::write(m_stopFd, &one, sizeof one) != sizeof one) {
        // Every wait also looks at Stopped().
    }
    // Once the accept thread has ended, no connection thread can be added behind the join that
    // follows.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    JoinConnections();
}

void LoopbackServer::JoinConnections() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_threadsMutex);
        // The threads are joined outside the lock, so the accept thread can store new ones
        // meanwhile.
        threads.swap(m_connectionThreads);
    }
    for (std::thread& thread : threads) thread.join();
}

void LoopbackServer::AcceptLoop() {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        int result = ::poll(fds, 2, -1);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0 || fds[1].revents != 0 || m_stopped) return;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::function<void()> work = Accepted(fd);
        std::lock_guard lock(m_threadsMutex);
        m_connectionThreads.emplace_back(std::move(work));
    }
}
