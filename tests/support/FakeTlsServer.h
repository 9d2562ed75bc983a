// A TLS front for tests on 127.0.0.1 with an ephemeral port, served by
// threads of the test process. Each accepted connection gets a TLS handshake
// with the given certificate; once that succeeds, the connection is relayed
// to a plain server (as a rule a FakePop3Server) on 127.0.0.1:backendPort:
// what the client sends, decrypted, goes there, and what comes back goes to
// the client encrypted. The plain server is connected only after a
// successful handshake, so its records show exactly what the client sent
// over TLS, and nothing when the client refused the handshake.
//
// With Options::stls the connection starts as plain POP3 instead (pop3://):
// the server greets, answers CAPA and STLS as the options say, records
// every line the client sends in the clear (PlainReceived), and starts the
// handshake only after a positive reply to STLS. The plain server's own
// greeting is then dropped, so that the client sees one greeting in all.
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
        struct Stls {
            bool on = false;
            // The whole reply to CAPA, as sent.
            std::string capa = "+OK Capability list follows\r\nUSER\r\nSTLS\r\n.\r\n";
            // The reply line to STLS, sent replyDelayMs after the command; the
            // handshake follows when it is positive.
            std::string reply = "+OK Begin TLS negotiation";
            int replyDelayMs = 0;
            // Bytes sent in the same write as the reply, right after it, and
            // in a write of their own after that: what an attacker in between
            // would add.
            std::string sameWrite;
            std::string nextWrite;
            // After a positive reply, no handshake: the server reads and sends
            // nothing until the client hangs up.
            bool stall = false;
        } stls = {};
        // TLS 1.2 without the extended master secret (RFC 7627), where the
        // channel binding is tls-unique rather than tls-exporter.
        bool noExtendedMasterSecret = false;
    };

    explicit FakeTlsServer(Options options);
    ~FakeTlsServer() override;

    // "pop3s://<host>:<port>" ("pop3://..." with Options::stls), a server
    // setting for CPop3::Connect.
    std::string Setting(const std::string& host = "127.0.0.1") const;
    // With Options::stls: the lines (without line ends) that clients sent
    // before the handshake, in order of arrival.
    std::vector<std::string> PlainReceived() const;

    // Connections whose handshake succeeded.
    int Handshakes() const;
    // OpenSSL's reasons for the handshakes that failed, in order, e.g.
    // "tlsv1 alert unknown ca" when the client refused the certificate.
    std::vector<std::string> HandshakeFailures() const;
    // The SNI name of each connection ("" without one), in order.
    std::vector<std::string> ServerNames() const;
    // The channel binding of each connection whose handshake succeeded, in
    // order, as the server sees it: its type ("tls-exporter", "tls-unique")
    // and its bytes.
    struct Binding {
        std::string type;
        std::string data;
    };
    std::vector<Binding> ChannelBindings() const;
    // Connections that the client ended with close_notify.
    int CloseNotifies() const;
    // Waits (up to seconds) until count connections have ended.
    bool WaitForEnded(int count, int seconds = 10) const;

private:
    std::function<void()> Accepted(int fd) override;
    void Serve(int fd);
    // The plain part of an STLS connection; true when the handshake is to
    // follow.
    bool PlayStls(int fd);
    // One line from the client in the clear, read byte by byte so that
    // nothing of a handshake after it is taken; false once it has gone.
    bool ReadPlainLine(int fd, std::string& line);
    bool Handshake(SSL* ssl, int fd);
    void Relay(SSL* ssl, int fd, int backend);
    // Reads what the client sent and passes it to backend (dropped when
    // backend is -1); false once the client has closed the connection.
    bool ForwardFromClient(SSL* ssl, int backend);
    // Waits until fd is ready for events or the server stops; false then.
    bool WaitFor(int fd, short events) const;
    bool WriteAll(SSL* ssl, int fd, const char* data, size_t length);
    // Sends all of bytes in the clear, waiting while the socket is full.
    bool WritePlain(int fd, const std::string& bytes);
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
    std::vector<std::string> m_plainLines;
    std::vector<Binding> m_bindings;
};
