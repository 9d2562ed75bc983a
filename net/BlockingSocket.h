// A thin client-side TCP socket whose every call blocks the calling thread.
// Sending and receiving first wait until the socket is ready, for at most a
// number of whole seconds given by the caller. Every failure, time-outs
// included, is thrown as a CBlockingSocketException.
//
// After StartTls the same calls carry TLS: Send and Receive encrypt and
// decrypt, each within its own time limit over all the waits it needs (a
// read that must first write, data that OpenSSL already holds), and Close
// sends close_notify.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/BlockingSocketException.h"
#include "net/TlsTrust.h"

class CTlsSession;

// A socket address of any family with its length.
struct CSockAddr {
    sockaddr_storage m_storage{};
    socklen_t m_nLength = 0;

    const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&m_storage); }
    int Family() const { return m_storage.ss_family; }
};

class CBlockingSocket {
public:
    CBlockingSocket();
    // Closes a socket that is still open; a failure there is ignored.
    ~CBlockingSocket();
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    // Makes a socket of the family and type and stores its descriptor in
    // m_hSocket, -1 when it fails ("Create"). A socket already held is
    // replaced without being closed; its TLS state is dropped.
    void Create(int type = SOCK_STREAM, int family = AF_INET);
    // Ends TLS (a close_notify, if the socket takes it at once, and the TLS
    // state is freed), then closes m_hSocket and sets it to -1; when closing
    // fails ("Close") the descriptor is kept.
    void Close();
    // Connects to the address within seconds (negative: as long as the
    // system takes), waiting as every wait does, with the hook and the
    // cancel flag ("Connect", "Connect timeout"). The socket stays blocking;
    // TCP_NODELAY is set, so that pipelined commands are not held back.
    void Connect(const sockaddr* addr, socklen_t len, int seconds = -1);
    // Resolves host and connects to its addresses in turn, IPv4 first, each
    // within seconds, until one takes the connection: a socket of the
    // address's family replaces the one held. When all fail, the failure of
    // the last is thrown ("GetHostByName" when there is no address).
    // Cancelling is never taken for a failure of one address.
    void ConnectTo(const char* host, unsigned short port, int seconds);

    using Clock = std::chrono::steady_clock;

    // Waits for writability, then sends what the socket takes at once with
    // one send call; returns the bytes sent ("Send timeout", "Send"). A peer
    // that has gone gives "Send", never SIGPIPE; a send never blocks.
    int Send(const char* data, int length, int seconds);
    // Sends all of data within seconds as a whole, however slowly the peer
    // reads ("Send timeout"); at least one send call, also for length 0.
    int SendAll(const char* data, int length, int seconds);
    // Waits for readability, then receives with one recv call; returns the
    // bytes received, 0 when the peer closed the connection ("Receive
    // timeout", "Receive").
    int Receive(char* area, int size, int seconds);
    // Receive with the wait ending at deadline (a time of its own for more
    // than one receive, such as one line of a reply).
    int ReceiveBefore(char* area, int size, Clock::time_point deadline);
    // Receive for a conversation with commands still to go out: while it
    // waits for data it sends from the front of pending whatever the socket
    // takes without waiting, and erases what went out. So a peer that stops
    // reading until its own output is read never waits for us while we wait
    // for it. The time limit counts for the data awaited; when it runs out
    // while some of pending is still unsent, the failure is "Send timeout"
    // (the peer stopped taking it), else "Receive timeout". A failure to send
    // drops the rest of pending and leaves the receive to tell what became
    // of the connection.
    int ReceiveWhileSending(char* area, int size, int seconds, std::string& pending);
    int ReceiveWhileSendingBefore(char* area, int size, Clock::time_point deadline,
                                  std::string& pending);

    // Makes the connected socket a TLS client for host (see CTlsSession for
    // what is verified) and completes the handshake within seconds. The
    // socket becomes non-blocking. A failure frees the TLS state, leaves
    // the socket open and throws "TLS: <reason>", in CP932, with the reason
    // in words a user can act on and OpenSSL's own after it. afterStls says
    // that the connection began as plain POP3 and the server agreed to STLS;
    // the handshake and its checks are the same, only a failure's words differ.
    // trust replaces the system's trust store for this connection (a CA
    // file, or the one certificate accepted).
    void StartTls(const std::string& host, int seconds, bool afterStls = false,
                  const CTlsTrust& trust = {});
    bool IsTls() const { return m_pTls != nullptr; }
    // The channel binding of the TLS connection (RFC 5929, RFC 9266) and its
    // type ("tls-exporter" or "tls-unique"); empty when there is no TLS or
    // no binding to be had.
    std::string ChannelBinding(std::string* type) const;

    // Resolves host (a name or a numeric address) and gives its first IPv4
    // address, or its first IPv6 address when it has no IPv4 address, with
    // port ("GetHostByName", error number 0).
    static CSockAddr GetHostByName(const char* host, unsigned short port);

    // Waiting for readiness: seconds 0 is a single poll, a negative number
    // waits without limit. With a hook set, every wait that may take time,
    // and every receive over TLS, calls it 25 ms after its last call began,
    // whether the socket keeps it waiting or is ready at once (and at least
    // 5 ms after a call that took longer); so the hook runs on time through
    // a whole conversation, whatever the round trip and the data rate.
    // Without a hook or a cancel flag, a wait is one poll for the whole
    // time. An empty function removes the hook. A poll interrupted by a
    // signal goes on with the time that is left. Set the hook on the thread
    // that uses the sockets, while none of them waits.
    static void SetWaitHook(std::function<void()> hook);
    // Runs the hook when it is due, as a wait would: for work between
    // waits that may last longer than the hook's period (taking a long
    // answer apart), so that the hook keeps its time through it too.
    static void RunWaitHookWhenDue();
    // The hook set now (empty when none), so that one who sets another can
    // call it from its own and set it back afterwards.
    static std::function<void()> GetWaitHook();
    // While flag is set, every wait of this socket (connecting, the TLS
    // handshake, sending and receiving) looks at it at least every 50 ms and
    // after each hook call; once it holds true the wait ends by throwing
    // CCancelledException. Null removes the flag. The flag may be set from
    // another thread.
    void SetCancelFlag(const std::atomic<bool>* flag) { m_pCancel = flag; }
    // Every wait of this socket (connecting, the handshake, sending and
    // receiving) ends by when at the latest, whatever time it was given of
    // its own, as a time-out of that wait: a conversation that must be over
    // by a time of its own, however the server trickles. nullopt removes it.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> when) {
        m_limit = when;
    }

    // What every wait of this socket does while it waits, for work that a
    // conversation waits on besides its socket (call it at least every
    // 50 ms): runs the wait hook when it is due, and throws
    // CCancelledException once the cancel flag holds true.
    void WhileWaiting() const;

    // The socket descriptor; -1 means no socket, since 0 is a valid
    // descriptor.
    int m_hSocket = -1;

protected:
    // Ends TLS as Close does, closes a socket still held and forgets it,
    // whatever close says.
    void Discard() noexcept;

private:
    // When a wait must end; none: no limit.
    using Deadline = std::optional<Clock::time_point>;

    // seconds from now (none for a negative number), or the deadline of
    // SetDeadline when that comes first.
    Deadline DeadlineAfter(int seconds) const;
    // when, or the deadline of SetDeadline when that comes first.
    Deadline DeadlineAt(Clock::time_point when) const;
    int SendBy(const char* data, int length, Deadline deadline);
    // True when the socket became ready for events, false when the time ran
    // out. A failing poll also gives true, so that send or recv report the
    // error.
    bool WaitReady(short events, Deadline deadline) const;
    // The events the socket became ready for (with POLLERR and POLLHUP as
    // poll gives them), 0 when the time ran out; runs the hook and looks at
    // the cancel flag as described at SetWaitHook and SetCancelFlag.
    short WaitEvents(short events, Deadline deadline) const;
    void ThrowIfCancelled() const;
    // Runs hook when a period has passed since it last began; gives the
    // milliseconds until it is due again.
    int RunHookWhenDue(const std::function<void()>& hook) const;
    void RunHookIfDue() const;
    // Sends from the front of pending what the socket takes at once.
    void SendAvailable(std::string& pending);
    // One receive once the socket is readable, within deadline.
    int ReceiveBy(char* area, int size, Deadline deadline);
    void EndTls() noexcept;
    int SendTls(const char* data, int length, Deadline deadline);
    int ReceiveTls(char* area, int size, Deadline deadline);
    // The exception for a failed TLS read or write of operation.
    CBlockingSocketException TlsError(const char* operation) const;

    std::unique_ptr<CTlsSession> m_pTls;
    const std::atomic<bool>* m_pCancel = nullptr;
    Deadline m_limit;
};
