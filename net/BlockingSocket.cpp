#include "net/BlockingSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

#include "net/TlsFailure.h"
#include "net/TlsSession.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using TlsStatus = CTlsSession::Status;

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

CBlockingSocket::CBlockingSocket() = default;

CBlockingSocket::~CBlockingSocket() { Discard(); }

void CBlockingSocket::EndTls() noexcept {
    if (m_pTls == nullptr) return;
    m_pTls->Shutdown();
    m_pTls.reset();
}

void CBlockingSocket::Discard() noexcept {
    EndTls();
    if (m_hSocket != -1) ::close(m_hSocket);
    m_hSocket = -1;
}

void CBlockingSocket::Create(int type, int family) {
    m_pTls.reset();
    m_hSocket = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (m_hSocket == -1) throw CBlockingSocketException("Create", errno);
}

void CBlockingSocket::Close() {
    EndTls();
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

CBlockingSocket::Deadline CBlockingSocket::DeadlineAfter(int seconds) {
    if (seconds < 0) return std::nullopt;
    return Clock::now() + std::chrono::seconds(seconds);
}

bool CBlockingSocket::WaitReady(short events, Deadline deadline) const {
    if (m_hSocket < 0) return true;  // nothing to wait for: send or recv report EBADF
    const std::function<void()> hook = WaitHook();
    for (;;) {
        int slice = deadline ? RemainingMs(*deadline) : -1;
        if (hook) slice = (slice < 0) ? kHookSliceMs : std::min(slice, kHookSliceMs);
        int result = PollOnce(m_hSocket, events, slice);
        if (result > 0) return true;
        if (result < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (deadline && RemainingMs(*deadline) == 0) return false;
        if (hook) hook();
    }
}

int CBlockingSocket::Send(const char* data, int length, int seconds) {
    if (m_pTls != nullptr) return SendTls(data, length, seconds);
    if (!WaitReady(POLLOUT, DeadlineAfter(seconds))) {
        throw CBlockingSocketException("Send timeout");
    }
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
    if (m_pTls != nullptr) return ReceiveTls(area, size, seconds);
    if (!WaitReady(POLLIN, DeadlineAfter(seconds))) {
        throw CBlockingSocketException("Receive timeout");
    }
    ssize_t received;
    do {
        received = ::recv(m_hSocket, area, static_cast<size_t>(std::max(size, 0)), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) throw CBlockingSocketException("Receive", errno);
    return static_cast<int>(received);
}

void CBlockingSocket::StartTls(const std::string& host, int seconds, bool afterStls) {
    const Deadline deadline = DeadlineAfter(seconds);
    int flags = ::fcntl(m_hSocket, F_GETFL);
    if (flags == -1 || ::fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK) == -1) {
        throw CBlockingSocketException("StartTls", errno);
    }
    // A record that OpenSSL writes of its own (a key update) and the command
    // after it go out at once, not after the server's delayed ACK.
    int one = 1;
    ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_pTls = std::make_unique<CTlsSession>(m_hSocket, host, afterStls);
    for (;;) {
        TlsStatus status = m_pTls->Handshake();
        if (status == TlsStatus::Done) return;
        bool waited = false;
        if (status == TlsStatus::WantRead || status == TlsStatus::WantWrite) {
            waited = WaitReady(status == TlsStatus::WantRead ? POLLIN : POLLOUT, deadline);
            if (!waited) m_pTls->MarkTimedOut();
        }
        if (!waited) {
            CTlsFailure failure = m_pTls->Failure();
            m_pTls.reset();
            throw CBlockingSocketException(TlsFailureText(failure), failure.m_nSocketError);
        }
    }
}

// OpenSSL is asked first and the socket waited for only when OpenSSL has
// nothing left to give, so that bytes it already holds never wait for the
// socket. A read may need a write first and a write a read (renegotiation,
// key updates); every wait counts against the same time limit.
int CBlockingSocket::ReceiveTls(char* area, int size, int seconds) {
    const Deadline deadline = DeadlineAfter(seconds);
    if (size <= 0) {
        // No room: as a plain recv of nothing, once there is data.
        if (m_pTls->HasBufferedData() || WaitReady(POLLIN, deadline)) return 0;
        throw CBlockingSocketException("Receive timeout");
    }
    for (;;) {
        int count = 0;
        TlsStatus status = m_pTls->Read(area, size, &count);
        if (status == TlsStatus::Done) return count;
        if (status == TlsStatus::Closed) return 0;
        if (status == TlsStatus::Failed) throw TlsError("Receive");
        if (!WaitReady(status == TlsStatus::WantRead ? POLLIN : POLLOUT, deadline)) {
            throw CBlockingSocketException("Receive timeout");
        }
    }
}

int CBlockingSocket::SendTls(const char* data, int length, int seconds) {
    const Deadline deadline = DeadlineAfter(seconds);
    if (length <= 0) {
        // Nothing to encrypt: as a plain send of nothing, once writable.
        if (WaitReady(POLLOUT, deadline)) return 0;
        throw CBlockingSocketException("Send timeout");
    }
    for (;;) {
        int count = 0;
        TlsStatus status = m_pTls->Write(data, length, &count);
        if (status == TlsStatus::Done) return count;
        if (status == TlsStatus::Closed) throw CBlockingSocketException("Send", EPIPE);
        if (status == TlsStatus::Failed) throw TlsError("Send");
        if (!WaitReady(status == TlsStatus::WantRead ? POLLIN : POLLOUT, deadline)) {
            throw CBlockingSocketException("Send timeout");
        }
    }
}

CBlockingSocketException CBlockingSocket::TlsError(const char* operation) const {
    std::string text = operation;
    if (!m_pTls->Reason().empty()) text += " (TLS: " + m_pTls->Reason() + ")";
    return CBlockingSocketException(text, m_pTls->SocketError());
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
