// The client side of one TLS connection over a connected, non-blocking
// socket, with OpenSSL. It never waits: every step says whether it is done or
// needs the socket to become readable or writable first, and the blocking
// socket does the waiting with its own time-outs.
//
// Verification is always on: the chain must lead to a certificate of the
// system's trust store (SSL_CERT_FILE and SSL_CERT_DIR add to or replace
// it, as OpenSSL reads them), the certificate must be valid now and its
// subject alternative names must hold the host name (without partial
// wildcards such as "f*.example") or, for an IP literal, the address; the
// subject's common name never counts. Host names are sent as SNI, IP
// literals are not. TLS 1.2 is the oldest version spoken.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

#include "net/TlsFailure.h"
#include "net/TlsTrust.h"

// True when bytes begin as a TLS record does: a content type
// (ChangeCipherSpec, alert, handshake, application data or heartbeat),
// then major version 3. Plain POP3 begins with "+" or "-".
bool StartsLikeTlsRecord(std::string_view bytes);

class CTlsSession {
public:
    enum class Status {
        Done,       // the step succeeded
        WantRead,   // call again once the socket is readable
        WantWrite,  // call again once the socket is writable
        Closed,     // the peer ended the connection (close_notify or end of data)
        Failed,     // a fatal error; see Failure() or Reason()
    };

    // A session for a connection to host (a name or an IP literal, IPv6
    // without brackets, with or without a zone) over fd, which it does not
    // own. afterStls: the connection began as plain POP3 and the server
    // agreed to STLS (it changes only the failure texts). Throws
    // CBlockingSocketException("TLS: ...") when OpenSSL cannot set it up.
    // trust: a CA file instead of the system's store, or the one
    // certificate accepted (see CTlsTrust); a CA file that cannot be used
    // throws CTlsException (Kind::CaFileUnusable).
    CTlsSession(int fd, const std::string& host, bool afterStls = false,
                const CTlsTrust& trust = {});
    // Frees the connection state without a close_notify (see Shutdown).
    ~CTlsSession();
    CTlsSession(const CTlsSession&) = delete;
    CTlsSession& operator=(const CTlsSession&) = delete;

    // One step of the handshake; after Failed, Failure() says why.
    Status Handshake();
    // One read of at most size decrypted bytes into area, count set when Done.
    Status Read(char* area, int size, int* count);
    // One write of at most length bytes; count set when Done (at least one
    // record's worth may be less than length).
    Status Write(const char* data, int length, int* count);
    // True when OpenSSL holds received bytes that a Read can deliver or must
    // process without the socket becoming readable again.
    bool HasBufferedData() const;
    // After the handshake: the channel binding (RFC 9266 tls-exporter on TLS
    // 1.3 and on TLS 1.2 with the extended master secret, RFC 5929
    // tls-unique otherwise) with its type name; empty before.
    std::string ChannelBinding(std::string* type) const;
    // Sends close_notify once, if the socket takes it at once and no fatal
    // error came before; never waits and never fails.
    void Shutdown() noexcept;

    // Why the handshake failed, after Handshake gave Failed or a caller
    // gave up waiting (MarkTimedOut).
    const CTlsFailure& Failure() const { return m_failure; }
    void MarkTimedOut();
    // OpenSSL's words for the last failed Read or Write, and its errno.
    const std::string& Reason() const { return m_strReason; }
    int SocketError() const { return m_nSocketError; }

private:
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    static int VerifyCallback(int preverifyOk, X509_STORE_CTX* store);
    // Verification of a pinned certificate: the leaf's digest alone counts.
    static int PinnedVerify(X509_STORE_CTX* store, void* self);
    // Keeps what the box shows of a certificate that was refused.
    void NoteCertificate(X509* cert);
    // The status of a failed or unfinished call that returned result, with
    // errno as it was right after the call.
    Status Translate(int result, int savedErrno, bool handshake);
    void DescribeHandshakeFailure(int sslError, unsigned long errorCode, int savedErrno);

    std::unique_ptr<SSL, SslFree> m_pSsl;
    BIO* m_pBio = nullptr;  // owned by m_pSsl
    bool m_bFatal = false;  // after a fatal error OpenSSL allows no more I/O
    bool m_bShutdownSent = false;
    CTlsFailure m_failure;
    std::string m_strPin;  // the pinned digest, empty when none
    std::string m_strReason;
    int m_nSocketError = 0;
};
