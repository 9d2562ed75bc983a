// A TLS front for tests on 127.0.0.1 with an ephemeral port, served by
// threads of the test process. Each accepted connection gets a TLS handshake
// with the given certificate; once that succeeds, the connection is relayed
// to a plain server (as a rule a FakePop3Server) on 127.0.0.1:backendPort:
// what the client sends, decrypted, goes there, and what comes back goes to
// the client encrypted. The plain server is connected only after a
// successful handshake, so its records show exactly what the client sent
// over TLS, and nothing when the client refused the handshake.
//
// Usage:
//   FakePop3Server pop;  pop.UseMailbox(...);
//   FakeTlsServer tls({cert.certFile, cert.keyFile, pop.Port()});
//   pop3.Connect(tls.Setting("localhost"), 5);
#pragma once

#include <openssl/ssl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

class FakeTlsServer : public LoopbackServer {
public:
    // What the server does before each chunk it passes to the client.
    enum class Disturbance {
        None,
        KeyUpdate,    // a TLS 1.3 key update that asks the client for one too
        Renegotiate,  // a TLS 1.2 renegotiation started by the server
    };
    struct Options {
        std::string certFile;
        std::string keyFile;
        int backendPort = 0;
        Disturbance disturbance = Disturbance::None;
        // The newest version spoken, e.g. TLS1_1_VERSION; 0: OpenSSL's newest.
        // Renegotiate makes it TLS 1.2 at most.
        int maxVersion = 0;
    };

    explicit FakeTlsServer(Options options);
    ~FakeTlsServer() override;

    // "pop3s://<host>:<port>", a server setting for CPop3::Connect.
    std::string Setting(const std::string& host = "127.0.0.1") const;

    // Connections whose handshake succeeded.
    int Handshakes() const;
    // OpenSSL's reasons for the handshakes that failed, in order, e.g.
    // "tlsv1 alert unknown ca" when the client refused the certificate.
    std::vector<std::string> HandshakeFailures() const;
    // The SNI name of each connection ("" without one), in order.
    std::vector<std::string> ServerNames() const;
    // Connections that the client ended with close_notify.
    int CloseNotifies() const;
    // Waits (up to seconds) until count connections have ended.
    bool WaitForEnded(int count, int seconds = 10) const;

private:
    std::function<void()> Accepted(int fd) override;
    void Serve(int fd);
    bool Handshake(SSL* ssl, int fd);
    void Relay(SSL* ssl, int fd, int backend);
    // Reads what the client sent and passes it to backend (dropped when
    // backend is -1); false once the client has closed the connection.
    bool ForwardFromClient(SSL* ssl, int backend);
    // Waits until fd is ready for events or the server stops; false then.
    bool WaitFor(int fd, short events) const;
    bool WriteAll(SSL* ssl, int fd, const char* data, size_t length);
    void NoteEnded();

    Options m_options;
    SSL_CTX* m_pContext = nullptr;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_handshakes = 0;
    int m_ended = 0;
    int m_closeNotifies = 0;
    std::vector<std::string> m_failures;
    std::vector<std::string> m_serverNames;
};
