// A private Dovecot POP3 server for tests. Everything it uses lives in a
// fresh temporary directory: its configuration, base_dir, state_dir, logs,
// the passwd-file with one user and that user's maildir. It listens on
// 127.0.0.1 on a free port; no system-wide file is read or written (Dovecot
// is started with -c <private config>).
//
// As root, Dovecot's own system users run the login and internal services
// (dovenull, dovecot) and the mail belongs to "nobody"; as any other user,
// every service runs as that user, without chroot.
//
// The dovecot binary is looked up in PATH, /usr/sbin and /usr/local/sbin;
// the environment variable SPOOLIX_DOVECOT names another one.
//
// Message order: Dovecot gives new maildir files their UIDs sorted by the
// time in the file name (then by the rest of the name), whatever order the
// directory lists them in. AddMessage names each file with a time one second
// after the previous message's, so POP3 message n is the n-th message added
// (among those that remain).
//
// With Options::tls, Start also makes a CA of its own and a server
// certificate for Options::tlsNames in Directory()/tls (see TestCa), and
// Dovecot listens with implicit TLS on a second free port (TlsPort) beside
// the plain one. A client trusts the certificate when SSL_CERT_FILE names
// CaFile().
//
// Usage:
//   TEST_F(DovecotTest, ...) { m_dovecot.AddMessage(...); ...connect to
//   m_dovecot.Address() as m_dovecot.User() ... }
// or, in a test of its own, SPOOLIX_START_DOVECOT_OR_SKIP(dovecot).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TempDir;

class Dovecot {
public:
    struct Options {
        // Neither may hold ':' or a line break (passwd-file fields).
        std::string user = "alice";
        std::string password = "secret";
        // A pop3s listener with a certificate issued for these names.
        bool tls = false;
        std::vector<std::string> tlsNames = {"localhost", "127.0.0.1"};
        // With tls: "ssl = required". The plain port then offers STLS and
        // refuses every login before it, except from connections Dovecot
        // counts as secure: those from its own address. So the plain port
        // also listens on 127.0.0.2 (UnsecuredAddress), which a client of
        // 127.0.0.1 reaches from another address.
        bool sslRequired = false;
        // The login mechanisms offered (auth_mechanisms), e.g. "scram-sha-256"
        // or "apop": Dovecot's USER and PASS need "plain" among them.
        std::string mechanisms = "plain";
        // When set, the passdb is Dovecot's oauth2 one, which asks this token
        // introspection URL (RFC 7662, POST) about every token and takes the
        // user from its "username"; the passwd-file stays the userdb.
        std::string oauth2IntrospectionUrl;
        // More settings, one per line ("pop3_uidl_format = %f\n").
        std::string extra;
    };

    Dovecot();
    explicit Dovecot(Options options);
    // Stops Dovecot, waits for it and removes the directory.
    ~Dovecot();
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    // Starts Dovecot and waits until it greets on its port. False, with a
    // one-line reason, when it cannot be started. Messages may be added
    // before or after.
    bool Start(std::string* reason = nullptr);
    // Stops Dovecot (SIGTERM, then SIGKILL if it lingers) and waits for it.
    void Stop();
    bool Running() const { return m_pid > 0; }

    int Port() const { return m_port; }
    // "127.0.0.1:<port>", a server setting for CPop3::Connect.
    std::string Address() const;
    // With Options::sslRequired: "127.0.0.2:<port>", the plain port as a
    // client from elsewhere sees it.
    std::string UnsecuredAddress() const;
    // "pop3://<host>:<port>": STLS on the plain port.
    std::string StlsAddress(const std::string& host = "localhost") const;
    // With Options::tls: the pop3s port, "pop3s://<host>:<port>" and the
    // file of the CA that issued the server certificate.
    int TlsPort() const { return m_tlsPort; }
    std::string TlsAddress(const std::string& host = "127.0.0.1") const;
    const std::string& CaFile() const { return m_strCaFile; }
    const std::string& User() const { return m_options.user; }
    const std::string& Password() const { return m_options.password; }
    const std::string& Directory() const;

    // Delivers a message (raw RFC 822 text, stored as given) into the
    // maildir; it becomes the last message of the next conversation.
    // Returns its id: 0 for the first message added, 1 for the next, ...
    int AddMessage(const std::string& text);
    // Delivers a message too large to hold in memory: next fills chunk with
    // the next piece of its text and returns false once there is no more.
    // Returns its id as AddMessage does.
    int AddMessageFrom(const std::function<bool(std::string& chunk)>& next);
    // The file of message id as Dovecot keeps it, empty when it is gone.
    std::string MessageFile(int id) const { return FindMessageFile(id); }
    // Removes a message behind Dovecot's back, as another client would;
    // false when it is no longer there.
    bool RemoveMessage(int id);
    // Removes message id behind Dovecot's back and delivers text under the
    // same file name (without the flags Dovecot added), as a maildir that
    // uses a file name again; gives the new message's id, -1 on failure.
    int ReuseFileName(int id, const std::string& text);
    // Changes the user's password in the passwd-file; Dovecot reads it at
    // the next login.
    bool SetPassword(const std::string& password);
    // Makes the maildir's cur/ and new/ read-only (or writable again) for
    // the user the mail belongs to, as a mailbox on a read-only mount is:
    // Dovecot can read its messages but not remove them.
    bool SetMessagesWritable(bool writable);
    // The ids of the messages still in the maildir, in the order added.
    std::vector<int> RemainingIds() const;
    // The texts of those messages, as stored.
    std::vector<std::string> RemainingMessages() const;

    // Dovecot's log and its standard output, for diagnosis.
    std::string Log() const;
    // Waits (up to seconds) until the log holds text; true when it does.
    bool WaitForLog(const std::string& text, int seconds = 10) const;

private:
    struct Listener {
        std::string name;
        int port;
        bool ssl;
        std::string addresses;  // as Dovecot's "address" setting takes them
    };

    bool FindDovecot(std::string* reason);
    bool MakeCertificates(std::string* reason);
    bool WriteConfig(std::string* reason) const;
    std::vector<Listener> Listeners() const;
    std::string SslSettings() const;
    std::string IdentitySettings() const;
    bool Spawn(std::string* reason);
    bool WaitUntilReady(std::string* reason);
    std::string Maildir() const;
    std::string PasswdLine(const std::string& password) const;
    // The file of message id in new/ or cur/, empty when it is gone.
    std::string FindMessageFile(int id) const;
    std::string LogSummary() const;

    Options m_options;
    std::unique_ptr<TempDir> m_dir;
    std::string m_strBinary;
    int m_port = 0;
    int m_tlsPort = 0;
    std::string m_strCaFile;
    std::string m_strCertFile;
    std::string m_strKeyFile;
    pid_t m_pid = -1;
    int m_nextId = 0;
    uid_t m_mailUid;
    gid_t m_mailGid;
};

// True when the environment variable CI is "true": a test that needs
// Dovecot then fails when it cannot be started, instead of being skipped.
bool DovecotRequired();

// Starts dovecot (a Dovecot object); when it cannot be started, fails the
// test under CI=true and skips it otherwise, with the reason.
#define SPOOLIX_START_DOVECOT_OR_SKIP(dovecot)                                              \
    do {                                                                                    \
        std::string spoolixDovecotReason_;                                                  \
        if (!(dovecot).Start(&spoolixDovecotReason_)) {                                     \
            if (DovecotRequired()) {                                                        \
                FAIL() << "Dovecot cannot be started (CI=true): " << spoolixDovecotReason_; \
            }                                                                               \
            GTEST_SKIP() << "Dovecot cannot be started: " << spoolixDovecotReason_;         \
        }                                                                                   \
    } while (0)

// A fixture with a started Dovecot in m_dovecot (default user and password).
class DovecotTest : public ::testing::Test {
protected:
    void SetUp() override { SPOOLIX_START_DOVECOT_OR_SKIP(m_dovecot); }

    Dovecot m_dovecot;
};
