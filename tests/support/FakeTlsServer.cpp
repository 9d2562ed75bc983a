/*
 * Takes each connection through one sequence, Serve: the optional plain dialogue, the handshake,
 * then the relay. The client socket is non-blocking, and waits on it also watch StopFd(), so a
 * stopping server does not sit out a time limit there. Connections share the SSL_CTX and the
 * records of what happened; the accessors copy those records under m_mutex. The context must be
 * complete before Start and must outlive the connections, hence Stop before SSL_CTX_free.
 */
#include "support/FakeTlsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "net/NoSignalBio.h"

namespace {

// Limits a single wait, not the handshake as a whole: a peer that sends something every 19 seconds
// never reaches it.
constexpr int kHandshakeLimitMs = 20000;

// Takes the newest entry of this thread's OpenSSL error queue and empties the queue. With nothing
// queued, as after a bare hang-up or a timeout, the text is "connection ended".
std::string Reason() {
    unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason != nullptr ? reason : "connection ended";
}

// Non-blocking, and every record goes out at once (no delay for a key update
// followed by data).
void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Returns a socket that the caller must close, or -1. It stays blocking, which SendAll relies on:
// it has no branch that waits on EAGAIN.
int ConnectBackend(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

const std::string kStlsGreeting = "+OK fake POP3 server with STLS ready\r\n";

// Reads and drops one line from a blocking socket; false when it ends, or
// stays silent for the handshake's time limit, first.
bool SkipLine(int fd) {
    char c;
    do {
        // The poll bounds the wait that a blocking recv would not. Taking one byte at a time
        // leaves everything after the line end in the socket for Relay.
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, kHandshakeLimitMs) != 1 || ::recv(fd, &c, 1, 0) != 1) return false;
    } while (c != '\n');
    return true;
}

bool SendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would by
        // default end the whole test process. A partial send moves data on and the loop sends the
        // rest.
        ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// Must not lock m_mutex: Handshake holds it around SSL_do_handshake, which calls this, and a
// second lock by the same thread would be undefined. Returning OK accepts whatever name came, or
// none.
int NoteServerName(SSL* ssl, int*, void* arg) {
    auto* names = static_cast<std::vector<std::string>*>(arg);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    names->push_back(name != nullptr ? name : "");
    return SSL_TLSEXT_ERR_OK;
}

}  // namespace

FakeTlsServer::FakeTlsServer(Options options)
    : LoopbackServer("FakeTlsServer"), m_options(std::move(options)) {
    m_pContext = SSL_CTX_new(TLS_server_method());
    if (m_pContext == nullptr) throw std::runtime_error("FakeTlsServer: SSL_CTX_new");
    int maxVersion = m_options.maxVersion;
    // TLS 1.3 has no renegotiation, so the version is capped. Zero needs its own test because it
    // means no limit yet compares as lowest: 0 and TLS1_3_VERSION both become TLS1_2_VERSION,
    // while TLS1_1_VERSION stays.
    if (m_options.disturbance == Disturbance::Renegotiate &&
        (maxVersion == 0 || maxVersion > TLS1_2_VERSION)) {
        maxVersion = TLS1_2_VERSION;
    }
    if (maxVersion != 0) {
        SSL_CTX_set_max_proto_version(m_pContext, maxVersion);
        // Old versions need the oldest ciphers and digests.
        if (maxVersion < TLS1_2_VERSION) {
            SSL_CTX_set_security_level(m_pContext, 0);
            // Zero stands for the lowest version the library supports, so a higher minimum from
            // OpenSSL's configuration cannot exclude maxVersion.
            SSL_CTX_set_min_proto_version(m_pContext, 0);
        }
    }
    if (m_options.noExtendedMasterSecret) {
        SSL_CTX_set_options(m_pContext, SSL_OP_NO_EXTENDED_MASTER_SECRET);
    }
    SSL_CTX_set_tlsext_servername_callback(m_pContext, NoteServerName);
    SSL_CTX_set_tlsext_servername_arg(m_pContext, &m_serverNames);
    // The certificate goes first, so that loading the key also checks that the two belong
    // together.
    if (SSL_CTX_use_certificate_file(m_pContext, m_options.certFile.c_str(), SSL_FILETYPE_PEM) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(m_pContext, m_options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run when the constructor throws, so the context has to be freed
        // here.
        SSL_CTX_free(m_pContext);
        throw std::runtime_error("FakeTlsServer: cannot load " + m_options.certFile + ": " +
                                 Reason());
    }
    // Comes last because Serve uses the context and callback set up above.
    Start();
}

FakeTlsServer::~FakeTlsServer() {
    // Has to happen here rather than in the base destructor: Serve uses the context and members
    // that are gone by then.
    Stop();
    SSL_CTX_free(m_pContext);
}

std::string FakeTlsServer::Setting(const std::string& host) const {
    return (m_options.stls.on ? "pop3://" : "pop3s://") + host + ":" + std::to_string(Port());
}

// The returned job takes over fd; Serve closes it at its end, whichever way the connection went.
std::function<void()> FakeTlsServer::Accepted(int fd) {
    return [this, fd] { Serve(fd); };
}

bool FakeTlsServer::WaitFor(int fd, short events) const {
    for (;;) {
        pollfd entries[2] = {{fd, events, 0}, {StopFd(), POLLIN, 0}};
        int result = ::poll(entries, 2, kHandshakeLimitMs);
        // A stop wins even when fd is ready too. Past this test a positive result means fd has
        // events, including a hang-up or error, which the caller's next read or write then
        // reports.
        if (Stopped() || (result > 0 && entries[1].revents != 0)) return false;
        if (result > 0) return true;
        if (result == 0 || errno != EINTR) return false;
    }
}

void FakeTlsServer::Serve(int fd) {
    SetNonBlocking(fd);
    SSL* ssl = SSL_new(m_pContext);
    BIO* bio = NewNoSignalBio(fd);
    bool secure = !m_options.stls.on || PlayStls(fd);
    if (secure && ssl != nullptr && bio != nullptr) {
        SSL_set_bio(ssl, bio, bio);
        // SSL_set_bio has taken ownership, so SSL_free releases the BIO. Without the reset
        // BIO_free below would free it a second time; when the handshake was never reached, bio is
        // still set and is freed there.
        bio = nullptr;
        SSL_set_accept_state(ssl);
        if (Handshake(ssl, fd)) {
            int backend = ConnectBackend(m_options.backendPort);
            if (backend >= 0 && (!m_options.stls.on || SkipLine(backend))) {
                Relay(ssl, fd, backend);
            }
            if (backend >= 0) ::close(backend);
        }
    }
    BIO_free(bio);
    SSL_free(ssl);
    ::close(fd);
    // Counted after the close, so a test that WaitForEnded releases finds this connection's
    // records complete.
    NoteEnded();
}

bool FakeTlsServer::ReadPlainLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
        char c;
        ssize_t received = ::recv(fd, &c, 1, 0);
        if (received == 1) {
            if (c == '\n') break;
            line += c;
            continue;
        }
        if (received < 0 && errno == EINTR) continue;
        // EAGAIN just means that no byte has arrived yet. If the wait fails, the unfinished line
        // is not recorded.
        if (received < 0 && errno == EAGAIN && WaitFor(fd, POLLIN)) continue;
        return false;
    }
    // Drops one carriage return at most, so "STLS\r\n" is recorded and compared as "STLS".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_plainLines.push_back(line);
    return true;
}

bool FakeTlsServer::PlayStls(int fd) {
    const Options::Stls& stls = m_options.stls;
    if (!WritePlain(fd, kStlsGreeting)) return false;
    std::string line;
    while (ReadPlainLine(fd, line)) {
        std::string reply;
        if (line == "CAPA") {
            reply = stls.capa;
        } else if (line == "STLS") {
            pollfd stop = {StopFd(), POLLIN, 0};
            // Polling the stop descriptor alone serves as an interruptible sleep: 0 means the
            // delay has passed, any other result ends the connection.
            if (::poll(&stop, 1, stls.replyDelayMs) != 0) return false;
            reply = stls.reply + "\r\n" + stls.sameWrite;
        } else {
            reply = "-ERR not before STLS\r\n";
        }
        if (!WritePlain(fd, reply)) return false;
        // Other commands and a refused STLS keep the dialogue going in the clear; only a reply
        // such as "+OK Begin TLS negotiation" gets past this line.
        if (line != "STLS" || !stls.reply.starts_with("+")) continue;
        if (!stls.nextWrite.empty() && !WritePlain(fd, stls.nextWrite)) return false;
        if (!stls.stall) return true;
        // Silence: whatever the client sends is read and dropped.
        char scrap[4096];
        while (WaitFor(fd, POLLIN) && ::recv(fd, scrap, sizeof scrap, 0) > 0) {
        }
        return false;
    }
    return false;
}

bool FakeTlsServer::Handshake(SSL* ssl, int fd) {
    for (;;) {
        // SSL_get_error also looks at the error queue, so a stale entry could make a plain
        // WANT_READ look like a fatal error.
        ERR_clear_error();
        int result;
        {
            // The server name callback writes m_serverNames.
            std::lock_guard<std::mutex> lock(m_mutex);
            // The lock covers this one step and is released before WaitFor, so a slow client does
            // not block the accessors or other connections.
            result = SSL_do_handshake(ssl);
        }
        if (result == 1) {
            Binding binding;
            // Without the extended master secret, exported keys in TLS 1.2 and older are not tied
            // to one handshake, so those connections use tls-unique.
            if (SSL_version(ssl) >= TLS1_3_VERSION || SSL_get_extms_support(ssl) == 1) {
                static const char kLabel[] = "EXPORTER-Channel-Binding";
                unsigned char data[32];
                // sizeof counts the terminating zero, which is not part of the label: 25 - 1 gives
                // its 24 characters.
                SSL_export_keying_material(ssl, data, sizeof data, kLabel, sizeof kLabel - 1,
                                           nullptr, 0, 0);
                binding = {"tls-exporter", std::string(reinterpret_cast<char*>(data), sizeof data)};
            } else {
                // The client's Finished message: the first of the handshake.
                unsigned char finished[64];
                // The returned length, 12 bytes in TLS 1.0 to 1.2, decides how much of the buffer
                // is kept.
                const size_t length = SSL_get_peer_finished(ssl, finished, sizeof finished);
                binding = {"tls-unique", std::string(reinterpret_cast<char*>(finished), length)};
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bindings.push_back(std::move(binding));
            ++m_handshakes;
            return true;
        }
        int error = SSL_get_error(ssl, result);
        bool waited = false;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            waited = WaitFor(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
        }
        // Reached with waited still false after a fatal error, a timeout or a stop; each counts as
        // a failed handshake.
        if (!waited) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_failures.push_back(Reason());
            return false;
        }
    }
}

// Empty bytes succeed without a send. After EAGAIN and a successful wait, the loop resumes at the
// same offset.
bool FakeTlsServer::WritePlain(int fd, const std::string& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        ssize_t sent = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (sent > 0) {
            offset += static_cast<size_t>(sent);
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent >= 0 || errno != EAGAIN || !WaitFor(fd, POLLOUT)) {
            return false;
        }
    }
    return true;
}

bool FakeTlsServer::WriteAll(SSL* ssl, int fd, const char* data, size_t length) {
    while (length > 0) {
        ERR_clear_error();
        // A retry after WANT_READ or WANT_WRITE must repeat the same buffer and length, so both
        // change only after a successful write. The cast holds because Relay passes at most 16384
        // bytes.
        int written = SSL_write(ssl, data, static_cast<int>(length));
        if (written > 0) {
            data += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        int error = SSL_get_error(ssl, written);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
        if (!WaitFor(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT)) return false;
    }
    return true;
}

void FakeTlsServer::Relay(SSL* ssl, int fd, int backend) {
    char buffer[16384];
    for (;;) {
        // Comes before the poll because OpenSSL may already hold decrypted data, for which the
        // socket would never become readable.
        if (!ForwardFromClient(ssl, backend)) return;
        pollfd entries[3] = {{fd, POLLIN, 0}, {backend, POLLIN, 0}, {StopFd(), POLLIN, 0}};
        int result = ::poll(entries, 3, -1);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0 || Stopped() || entries[2].revents != 0) return;
        if (entries[1].revents == 0) continue;
        ssize_t received = ::recv(backend, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        // Both calls merely schedule their message; the SSL_write in WriteAll sends it ahead of
        // the chunk.
        if (m_options.disturbance == Disturbance::KeyUpdate) {
            SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED);
        } else if (m_options.disturbance == Disturbance::Renegotiate) {
            SSL_renegotiate(ssl);
        }
        if (!WriteAll(ssl, fd, buffer, static_cast<size_t>(received))) return;
    }
    // The plain server hung up (after QUIT, as a rule): close_notify, then
    // whatever the client still sends until it closes too.
    ERR_clear_error();
    SSL_shutdown(ssl);
    // Also ends when the client stays silent for the time limit or the server stops.
    while (ForwardFromClient(ssl, -1) && WaitFor(fd, POLLIN)) {
    }
}

bool FakeTlsServer::ForwardFromClient(SSL* ssl, int backend) {
    char buffer[16384];
    // Whatever OpenSSL holds is delivered before waiting again.
    for (;;) {
        ERR_clear_error();
        int received = SSL_read(ssl, buffer, sizeof buffer);
        if (received > 0) {
            if (backend >= 0 && !SendAll(backend, buffer, static_cast<size_t>(received))) {
                return false;
            }
            continue;
        }
        int error = SSL_get_error(ssl, received);
        // Nothing more to read for now, but the connection is still open.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
        ERR_clear_error();
        // Only a close_notify gives this result; a client that just drops the TCP connection is
        // not counted.
        if (error == SSL_ERROR_ZERO_RETURN) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_closeNotifies;
        }
        return false;  // the client closed the connection or broke it
    }
}

void FakeTlsServer::NoteEnded() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ended;
    m_changed.notify_all();
}

std::vector<FakeTlsServer::Binding> FakeTlsServer::ChannelBindings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bindings;
}

int FakeTlsServer::Handshakes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handshakes;
}

std::vector<std::string> FakeTlsServer::HandshakeFailures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failures;
}

int FakeTlsServer::CloseNotifies() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closeNotifies;
}

std::vector<std::string> FakeTlsServer::PlainReceived() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plainLines;
}

std::vector<std::string> FakeTlsServer::ServerNames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serverNames;
}

// The count runs from the server's construction, not from this call: after two ended connections,
// 2 returns true at once and 3 waits for one more.
bool FakeTlsServer::WaitForEnded(int count, int seconds) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(seconds),
                              [&] { return m_ended >= count; });
}
