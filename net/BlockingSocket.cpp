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
#include <vector>

#include "net/TlsFailure.h"
#include "net/TlsSession.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using TlsStatus = CTlsSession::Status;

// Without a hook, a wait looks at the cancel flag this often.
constexpr int kCancelSliceMs = 50;
// The hook runs this long after it last began, whatever the socket does;
// after a hook that took longer, the wait still waits this long first. A
// window that paints in its hook turns every 25 ms, with room left for a
// turn's own work (a paint, a slice of idle work) before 40 ms have passed.
constexpr auto kHookPeriod = Milliseconds(25);
constexpr auto kLeastBetweenHooks = Milliseconds(5);

std::function<void()>& WaitHook() {
    static std::function<void()> hook;
    return hook;
}

// When the hook ran last (or was set).
Clock::time_point& HookRunAt() {
    static Clock::time_point at;
    return at;
}

// The milliseconds left until deadline, rounded up, held within int.
int RemainingMs(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<Milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

CSockAddr AddressOf(const addrinfo& entry, unsigned short port) {
    CSockAddr result;
    if (entry.ai_addrlen > sizeof result.m_storage) return result;
    std::memcpy(&result.m_storage, entry.ai_addr, entry.ai_addrlen);
    result.m_nLength = entry.ai_addrlen;
    if (entry.ai_family == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&result.m_storage)->sin_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in6*>(&result.m_storage)->sin6_port = htons(port);
    }
    return result;
}

// The addresses of host with port, IPv4 first ("GetHostByName" when there
// is none).
std::vector<CSockAddr> Resolve(const char* host, unsigned short port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (host == nullptr || ::getaddrinfo(host, nullptr, &hints, &list) != 0) {
        throw CBlockingSocketException("GetHostByName");
    }
    std::vector<CSockAddr> addresses;
    for (int family : {AF_INET, AF_INET6}) {
        for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
            if (entry->ai_family != family) continue;
            CSockAddr address = AddressOf(*entry, port);
            if (address.m_nLength != 0) addresses.push_back(address);
        }
    }
    ::freeaddrinfo(list);
    if (addresses.empty()) throw CBlockingSocketException("GetHostByName");
    return addresses;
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

void CBlockingSocket::Connect(const sockaddr* addr, socklen_t len, int seconds) {
    const Deadline deadline = DeadlineAfter(seconds);
    const int flags = ::fcntl(m_hSocket, F_GETFL);
    if (flags == -1 || ::fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK) == -1) {
        throw CBlockingSocketException("Connect", errno);
    }
    if (::connect(m_hSocket, addr, len) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            throw CBlockingSocketException("Connect", errno);
        // The connection goes on in the background: wait for its end.
        if (WaitEvents(POLLOUT, deadline) == 0) throw CBlockingSocketException("Connect timeout");
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error != 0) throw CBlockingSocketException("Connect", error);
    }
    ::fcntl(m_hSocket, F_SETFL, flags);
    int one = 1;
    ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void CBlockingSocket::ConnectTo(const char* host, unsigned short port, int seconds) {
    const std::vector<CSockAddr> addresses = Resolve(host, port);
    for (size_t i = 0;; ++i) {
        Discard();
        Create(SOCK_STREAM, addresses[i].Family());
        try {
            Connect(addresses[i].Address(), addresses[i].m_nLength, seconds);
            return;
        } catch (const CCancelledException&) {
            Discard();
            throw;
        } catch (const CBlockingSocketException&) {
            Discard();
            if (i + 1 == addresses.size()) throw;
        }
    }
}

CBlockingSocket::Deadline CBlockingSocket::DeadlineAt(Clock::time_point when) const {
    if (when == Clock::time_point::max()) return m_limit;
    return m_limit && *m_limit < when ? m_limit : Deadline(when);
}

CBlockingSocket::Deadline CBlockingSocket::DeadlineAfter(int seconds) const {
    Deadline deadline;
    if (seconds >= 0) deadline = Clock::now() + std::chrono::seconds(seconds);
    if (m_limit && (!deadline || *m_limit < *deadline)) deadline = m_limit;
    return deadline;
}

bool CBlockingSocket::WaitReady(short events, Deadline deadline) const {
    return WaitEvents(events, deadline) != 0;
}

void CBlockingSocket::WhileWaiting() const {
    ThrowIfCancelled();
    const std::function<void()> hook = WaitHook();
    if (hook && Clock::now() - HookRunAt() >= kHookPeriod) {
        HookRunAt() = Clock::now();
        hook();
        ThrowIfCancelled();
    }
}

void CBlockingSocket::ThrowIfCancelled() const {
    if (m_pCancel != nullptr && m_pCancel->load()) throw CCancelledException();
}

int CBlockingSocket::RunHookWhenDue(const std::function<void()>& hook) const {
    auto since = Clock::now() - HookRunAt();
    if (since >= kHookPeriod) {
        HookRunAt() = Clock::now();
        hook();
        ThrowIfCancelled();
        // The hook's own time counts: the next one is due a period after
        // this one began.
        since = Clock::now() - HookRunAt();
    }
    const auto until = std::max<Clock::duration>(kHookPeriod - since, kLeastBetweenHooks);
    return static_cast<int>(std::chrono::ceil<Milliseconds>(until).count());
}

void CBlockingSocket::RunHookIfDue() const {
    if (const std::function<void()>& hook = WaitHook()) RunHookWhenDue(hook);
}

short CBlockingSocket::WaitEvents(short events, Deadline deadline) const {
    if (m_hSocket < 0) return events;  // nothing to wait for: send or recv report EBADF
    const std::function<void()> hook = WaitHook();
    // A single poll (no time at all) neither runs the hook nor waits for it.
    const bool poll = deadline && RemainingMs(*deadline) == 0;
    const bool sliced = !poll && (hook || m_pCancel != nullptr);
    for (;;) {
        ThrowIfCancelled();
        int slice = deadline ? RemainingMs(*deadline) : -1;
        if (sliced) {
            const int untilHook = hook ? RunHookWhenDue(hook) : kCancelSliceMs;
            slice = (slice < 0) ? untilHook : std::min(slice, untilHook);
        }
        pollfd entry{};
        entry.fd = m_hSocket;
        entry.events = events;
        int result = ::poll(&entry, 1, slice);
        if (result > 0) return entry.revents != 0 ? entry.revents : events;
        if (result < 0) {
            if (errno == EINTR) continue;
            return events;
        }
        if (deadline && RemainingMs(*deadline) == 0) return 0;
    }
}

int CBlockingSocket::Send(const char* data, int length, int seconds) {
    return SendBy(data, length, DeadlineAfter(seconds));
}

int CBlockingSocket::SendBy(const char* data, int length, Deadline deadline) {
    if (m_pTls != nullptr) return SendTls(data, length, deadline);
    for (;;) {
        if (!WaitReady(POLLOUT, deadline)) throw CBlockingSocketException("Send timeout");
        ssize_t sent;
        do {
            // Writable means room for some, not for all: never block on the rest.
            sent = ::send(m_hSocket, data, static_cast<size_t>(std::max(length, 0)),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0) return static_cast<int>(sent);
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw CBlockingSocketException("Send", errno);
    }
}

int CBlockingSocket::SendAll(const char* data, int length, int seconds) {
    const Deadline deadline = DeadlineAfter(seconds);
    int sent = 0;
    do {
        sent += SendBy(data + sent, length - sent, deadline);
    } while (sent < length);
    return sent;
}

int CBlockingSocket::Receive(char* area, int size, int seconds) {
    return ReceiveBy(area, size, DeadlineAfter(seconds));
}

int CBlockingSocket::ReceiveBefore(char* area, int size, Clock::time_point deadline) {
    return ReceiveBy(area, size, DeadlineAt(deadline));
}

int CBlockingSocket::ReceiveBy(char* area, int size, Deadline deadline) {
    if (m_pTls != nullptr) {
        // OpenSSL may hold data enough for many reads without a wait: the
        // hook keeps its time all the same.
        RunHookIfDue();
        return ReceiveTls(area, size, deadline);
    }
    if (!WaitReady(POLLIN, deadline)) throw CBlockingSocketException("Receive timeout");
    ssize_t received;
    do {
        received = ::recv(m_hSocket, area, static_cast<size_t>(std::max(size, 0)), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) throw CBlockingSocketException("Receive", errno);
    return static_cast<int>(received);
}

void CBlockingSocket::SendAvailable(std::string& pending) {
    while (!pending.empty()) {
        const int length = static_cast<int>(std::min<size_t>(pending.size(), INT_MAX));
        int count = 0;
        if (m_pTls != nullptr) {
            TlsStatus status = m_pTls->Write(pending.data(), length, &count);
            if (status == TlsStatus::WantRead || status == TlsStatus::WantWrite) return;
            if (status != TlsStatus::Done) {
                pending.clear();
                return;
            }
        } else {
            ssize_t sent = ::send(m_hSocket, pending.data(), static_cast<size_t>(length),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (sent < 0) {
                pending.clear();
                return;
            }
            count = static_cast<int>(sent);
        }
        pending.erase(0, static_cast<size_t>(count));
    }
}

int CBlockingSocket::ReceiveWhileSending(char* area, int size, int seconds, std::string& pending) {
    const Deadline deadline = DeadlineAfter(seconds);
    return ReceiveWhileSendingBefore(area, size,
                                     deadline ? *deadline : Clock::time_point::max(), pending);
}

int CBlockingSocket::ReceiveWhileSendingBefore(char* area, int size, Clock::time_point when,
                                               std::string& pending) {
    const Deadline deadline = DeadlineAt(when);
    SendAvailable(pending);
    while (!pending.empty()) {
        if (m_pTls != nullptr && m_pTls->HasBufferedData()) break;
        const short ready = WaitEvents(POLLIN | POLLOUT, deadline);
        // The time ran out with commands the peer never took: it stopped
        // reading them.
        if (ready == 0) throw CBlockingSocketException("Send timeout");
        if (ready & (POLLOUT | POLLERR | POLLHUP)) SendAvailable(pending);
        if (ready & (POLLIN | POLLERR | POLLHUP)) break;
    }
    return ReceiveBy(area, size, deadline);
}

std::string CBlockingSocket::ChannelBinding(std::string* type) const {
    return m_pTls != nullptr ? m_pTls->ChannelBinding(type) : std::string();
}

void CBlockingSocket::StartTls(const std::string& host, int seconds, bool afterStls,
                               const CTlsTrust& trust) {
    const Deadline deadline = DeadlineAfter(seconds);
    int flags = ::fcntl(m_hSocket, F_GETFL);
    if (flags == -1 || ::fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK) == -1) {
        throw CBlockingSocketException("StartTls", errno);
    }
    // A record that OpenSSL writes of its own (a key update) and the command
    // after it go out at once, not after the server's delayed ACK.
    int one = 1;
    ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_pTls = std::make_unique<CTlsSession>(m_hSocket, host, afterStls, trust);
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
            std::string text = TlsFailureText(failure);
            throw CTlsException(std::move(text), std::move(failure));
        }
    }
}

// OpenSSL is asked first and the socket waited for only when OpenSSL has
// nothing left to give, so that bytes it already holds never wait for the
// socket. A read may need a write first and a write a read (renegotiation,
// key updates); every wait counts against the same time limit.
int CBlockingSocket::ReceiveTls(char* area, int size, Deadline deadline) {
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

int CBlockingSocket::SendTls(const char* data, int length, Deadline deadline) {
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
    return Resolve(host, port).front();
}

std::function<void()> CBlockingSocket::GetWaitHook() { return WaitHook(); }

void CBlockingSocket::RunWaitHookWhenDue() {
    if (Clock::now() - HookRunAt() < kHookPeriod) return;
    if (const std::function<void()> hook = WaitHook()) {
        HookRunAt() = Clock::now();
        hook();
    }
}

void CBlockingSocket::SetWaitHook(std::function<void()> hook) {
    WaitHook() = std::move(hook);
    HookRunAt() = Clock::now();
}
