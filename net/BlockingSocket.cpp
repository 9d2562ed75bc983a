#include "net/BlockingSocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr int kHookSliceMs = 50;

std::function<void()>& WaitHook() {
    static std::function<void()> hook;
    return hook;
}

// One poll of fd for events, at most timeoutMs (negative: no limit).
// Returns poll's result.
int PollOnce(int fd, short events, int timeoutMs) {
    pollfd entry{};
    entry.fd = fd;
    entry.events = events;
    return ::poll(&entry, 1, timeoutMs);
}

// The milliseconds left until deadline, rounded up, held within int.
int RemainingMs(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<Milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

CSockAddr FirstOfFamily(const addrinfo* list, int family, unsigned short port) {
    CSockAddr result;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != family || entry->ai_addrlen > sizeof result.m_storage) continue;
        std::memcpy(&result.m_storage, entry->ai_addr, entry->ai_addrlen);
        result.m_nLength = entry->ai_addrlen;
        if (family == AF_INET) {
            reinterpret_cast<sockaddr_in*>(&result.m_storage)->sin_port = htons(port);
        } else {
            reinterpret_cast<sockaddr_in6*>(&result.m_storage)->sin6_port = htons(port);
        }
        break;
    }
    return result;
}

}  // namespace

CBlockingSocket::~CBlockingSocket() { Discard(); }

void CBlockingSocket::Discard() noexcept {
    if (m_hSocket != -1) ::close(m_hSocket);
    m_hSocket = -1;
}

void CBlockingSocket::Create(int type, int family) {
    m_hSocket = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (m_hSocket == -1) throw CBlockingSocketException("Create", errno);
}

void CBlockingSocket::Close() {
    if (::close(m_hSocket) != 0) throw CBlockingSocketException("Close", errno);
    m_hSocket = -1;
}

void CBlockingSocket::Connect(const sockaddr* addr, socklen_t len) {
    if (::connect(m_hSocket, addr, len) == 0) return;
    if (errno != EINTR) throw CBlockingSocketException("Connect", errno);
    // An interrupted connect goes on in the background: wait for its end.
    int result;
    do {
        result = PollOnce(m_hSocket, POLLOUT, -1);
    } while (result < 0 && errno == EINTR);
    if (result < 0) throw CBlockingSocketException("Connect", errno);
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) throw CBlockingSocketException("Connect", error);
}

bool CBlockingSocket::WaitReady(short events, int seconds) const {
    if (m_hSocket < 0) return true;  // nothing to wait for: send or recv report EBADF
    const std::function<void()> hook = WaitHook();
    const bool unlimited = seconds < 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(unlimited ? 0 : seconds);
    for (;;) {
        int slice = unlimited ? -1 : RemainingMs(deadline);
        if (hook) slice = (slice < 0) ? kHookSliceMs : std::min(slice, kHookSliceMs);
        int result = PollOnce(m_hSocket, events, slice);
        if (result > 0) return true;
        if (result < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (!unlimited && RemainingMs(deadline) == 0) return false;
        if (hook) hook();
    }
}

int CBlockingSocket::Send(const char* data, int length, int seconds) {
    if (!WaitReady(POLLOUT, seconds)) throw CBlockingSocketException("Send timeout");
    ssize_t sent;
    do {
        sent = ::send(m_hSocket, data, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) throw CBlockingSocketException("Send", errno);
    return static_cast<int>(sent);
}

int CBlockingSocket::SendAll(const char* data, int length, int seconds) {
    int sent = 0;
    do {
        sent += Send(data + sent, length - sent, seconds);
    } while (sent < length);
    return sent;
}

int CBlockingSocket::Receive(char* area, int size, int seconds) {
    if (!WaitReady(POLLIN, seconds)) throw CBlockingSocketException("Receive timeout");
    ssize_t received;
    do {
        received = ::recv(m_hSocket, area, static_cast<size_t>(std::max(size, 0)), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) throw CBlockingSocketException("Receive", errno);
    return static_cast<int>(received);
}

CSockAddr CBlockingSocket::GetHostByName(const char* host, unsigned short port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (host == nullptr || ::getaddrinfo(host, nullptr, &hints, &list) != 0) {
        throw CBlockingSocketException("GetHostByName");
    }
    CSockAddr result = FirstOfFamily(list, AF_INET, port);
    if (result.m_nLength == 0) result = FirstOfFamily(list, AF_INET6, port);
    ::freeaddrinfo(list);
    if (result.m_nLength == 0) throw CBlockingSocketException("GetHostByName");
    return result;
}

void CBlockingSocket::SetWaitHook(std::function<void()> hook) { WaitHook() = std::move(hook); }
