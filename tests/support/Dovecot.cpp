/*
 * Runs a private Dovecot POP3 server for a test, with configuration, logs and one user's Maildir
 * in a temporary folder. The constructor lays out the folders; Start finds the program, makes
 * certificates if TLS is on, picks ports, writes the configuration, forks and waits for a
 * greeting. Messages are put straight into the Maildir as files whose names carry an id, and the
 * methods that find, remove or list them read that id back from the name. m_pid holds the child
 * until Stop, or its early exit, sets it to -1.
 */
#include "support/Dovecot.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/FreePort.h"
#include "support/TempDir.h"
#include "support/TestCa.h"

namespace fs = std::filesystem;

namespace {

// The time in the name of message 0's file; message n gets one second more.
constexpr long kFirstMessageTime = 1700000000;
// Just an address in use leads to another attempt; other failures end Start at once.
constexpr int kStartAttempts = 3;
constexpr auto kReadyTimeout = std::chrono::seconds(20);
// How long Dovecot gets to end after SIGTERM before Stop sends SIGKILL.
constexpr auto kStopTimeout = std::chrono::seconds(10);
// A second loopback address: Dovecot sees a client of it coming from
// 127.0.0.1, another address than its own.
constexpr char kUnsecuredHost[] = "127.0.0.2";

// Leaves text as it was when the file cannot be opened, so callers that ignore the result keep
// their empty string.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before good() is asked, so that an error in writing out the last buffer counts. The
    // chmod then sets the exact mode, whatever the umask.
    out.close();
    return out.good() && ::chmod(path.c_str(), mode) == 0;
}

bool IsExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Dovecot is a daemon and often sits in an sbin folder, which an ordinary user's PATH may
    // lack.
    std::string dirs = std::string(path != nullptr ? path : "") + ":/usr/sbin:/usr/local/sbin";
    std::istringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, ':')) {
        if (!dir.empty() && IsExecutable(dir + "/" + name)) return dir + "/" + name;
    }
    return {};
}

// The id in a file name written by AddMessage ("<time>.M<id>P<pid>.spoolix",
// with Dovecot's ":2,<flags>" after it once the message was seen), or -1.
int IdOfFile(const std::string& name) {
    // In "1700000003.M3P4711.spoolix:2,S" the ".M" is at 10 and the P at 13, so the digits from 12
    // up to 13 give id 3. A name with no digits between M and P is refused.
    size_t dot = name.find(".M");
    size_t p = name.find('P', dot == std::string::npos ? 0 : dot);
    if (dot == std::string::npos || p == std::string::npos || p == dot + 2) return -1;
    if (name.find(".spoolix", p) == std::string::npos) return -1;
    int id = 0;
    for (size_t i = dot + 2; i < p; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        id = id * 10 + (name[i] - '0');
    }
    return id;
}

// Reads the greeting of a POP3 server on 127.0.0.1:port; true for "+OK".
bool Greets(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string line;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd entry{fd, POLLIN, 0};
        char c;
        // Reads one byte at a time up to the line's end, for at most 512 bytes and 2 seconds of
        // silence per byte, so a mute server cannot hold the caller for good.
        while (line.size() < 512 && ::poll(&entry, 1, 2000) == 1 && ::recv(fd, &c, 1, 0) == 1) {
            line += c;
            if (c == '\n') break;
        }
        // Ends the session in the protocol's own way instead of just dropping the connection.
        if (line.starts_with("+OK")) ::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
    }
    ::close(fd);
    return line.starts_with("+OK");
}

bool LastLineWith(const std::string& text, const std::string& needle, std::string& line) {
    std::istringstream lines(text);
    std::string current;
    bool found = false;
    while (std::getline(lines, current)) {
        // An empty needle matches any line that is not empty; LogSummary uses that for its last
        // resort. The parameter line keeps its value when nothing matches.
        if (!current.empty() && (needle.empty() || current.find(needle) != std::string::npos)) {
            line = current;
            found = true;
        }
    }
    return found;
}

}  // namespace

bool DovecotRequired() {
    const char* ci = std::getenv("CI");
    // Just the exact text "true" counts; CI=1 does not.
    return ci != nullptr && std::string(ci) == "true";
}

Dovecot::Dovecot() : Dovecot(Options()) {}

Dovecot::Dovecot(Options options)
    : m_options(std::move(options)), m_dir(std::make_unique<TempDir>("spoolix-dovecot")) {
    // Dovecot's own users must reach the configuration, passwd-file and mail.
    ::chmod(m_dir->Path().c_str(), 0755);
    m_mailUid = ::getuid();
    m_mailGid = ::getgid();
    // Dovecot refuses to serve mail as uid 0, so under root the mail belongs to nobody. If that
    // user is missing, the uid stays 0 and Start gives the reason.
    if (m_mailUid == 0) {
        if (const passwd* nobody = ::getpwnam("nobody")) {
            m_mailUid = nobody->pw_uid;
            m_mailGid = nobody->pw_gid;
        }
    }
    for (const char* sub : {"log", "state", "mail"})
        fs::create_directories(Directory() + "/" + sub);
    // The empty entry stands for the Maildir itself, which needs the same owner as its three
    // subfolders.
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) {
        std::string dir = Maildir() + sub;
        fs::create_directories(dir);
        if (::chown(dir.c_str(), m_mailUid, m_mailGid) != 0) {
            // Only root changes owners, and then the call does not fail.
        }
    }
}

// The body runs before the members are destroyed, so the server is stopped while m_dir still
// exists.
Dovecot::~Dovecot() { Stop(); }

const std::string& Dovecot::Directory() const { return m_dir->Path(); }

std::string Dovecot::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

// Dovecot listens here just when TLS is both on and required, see Listeners.
std::string Dovecot::UnsecuredAddress() const {
    return std::string(kUnsecuredHost) + ":" + std::to_string(m_port);
}

// Names the plain port; TLS starts there later, with the STLS command.
std::string Dovecot::StlsAddress(const std::string& host) const {
    return "pop3://" + host + ":" + std::to_string(m_port);
}

// The port is 0 when the options leave TLS off.
std::string Dovecot::TlsAddress(const std::string& host) const {
    return "pop3s://" + host + ":" + std::to_string(m_tlsPort);
}

std::string Dovecot::Maildir() const { return Directory() + "/mail/" + m_options.user; }

bool Dovecot::Start(std::string* reason) {
    std::string ignored;
    // Lets the code below write to *reason without asking for null each time.
    if (reason == nullptr) reason = &ignored;
    if (Running()) return true;
    if (!FindDovecot(reason)) return false;
    // Certificates are made once and kept over a Stop and a new Start, so a client that trusts the
    // CA file can go on using it.
    if (m_options.tls && m_strCertFile.empty() && !MakeCertificates(reason)) return false;
    if (::getuid() == 0 &&
        (::getpwnam("dovecot") == nullptr || ::getpwnam("dovenull") == nullptr || m_mailUid == 0)) {
        *reason = "running as root needs the system users dovecot, dovenull and nobody";
        return false;
    }
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Each attempt picks new ports, so addresses must be asked for after Start and again after
        // a restart.
        m_port = FreePort();
        // Nothing holds the first port yet, so the second pick could be the same number. A 0 ends
        // the loop and is reported below.
        do {
            m_tlsPort = m_options.tls ? FreePort() : 0;
        } while (m_options.tls && m_tlsPort != 0 && m_tlsPort == m_port);
        if (m_port == 0 || (m_options.tls && m_tlsPort == 0)) {
            *reason = "no free port on 127.0.0.1";
            return false;
        }
        // The configuration holds the ports, so it is written anew for each attempt.
        if (!WriteConfig(reason) || !Spawn(reason)) return false;
        if (WaitUntilReady(reason)) return true;
        // Does nothing if the child has already exited, since WaitUntilReady has then set m_pid to
        // -1.
        Stop();
        // The port may have been taken in the meantime: try another one.
        if (reason->find("in use") == std::string::npos) return false;
    }
    return false;
}

bool Dovecot::FindDovecot(std::string* reason) {
    const char* chosen = std::getenv("SPOOLIX_DOVECOT");
    // A path set here is binding: if it is wrong, Start fails with a reason instead of quietly
    // taking another Dovecot from PATH.
    if (chosen != nullptr && *chosen != '\0') {
        m_strBinary = chosen;
        if (IsExecutable(m_strBinary)) return true;
        *reason = "SPOOLIX_DOVECOT names " + m_strBinary + ", which is not an executable file";
        return false;
    }
    m_strBinary = FindInPath("dovecot");
    if (m_strBinary.empty()) {
        *reason = "dovecot is not installed (Debian packages dovecot-core and dovecot-pop3d)";
        return false;
    }
    // The POP3 server is a package of its own on Debian, so finding the main program does not mean
    // that it is there.
    if (!IsExecutable("/usr/lib/dovecot/pop3") && !IsExecutable("/usr/libexec/dovecot/pop3")) {
        *reason = "Dovecot's POP3 server is not installed (Debian package dovecot-pop3d)";
        return false;
    }
    return true;
}

bool Dovecot::MakeCertificates(std::string* reason) {
    std::string dir = Directory() + "/tls";
    std::error_code error;
    fs::create_directories(dir, error);
    try {
        TestCa ca(dir, "dovecot");
        TestCa::Issued server = ca.Issue("server", {m_options.tlsNames});
        // Reached when both the CA and the server certificate were made. After an exception
        // m_strCertFile stays empty, which makes the next Start try again.
        m_strCaFile = ca.CertFile();
        m_strCertFile = server.certFile;
        m_strKeyFile = server.keyFile;
    } catch (const std::exception& e) {
        *reason = e.what();
        return false;
    }
    return true;
}

std::vector<Dovecot::Listener> Dovecot::Listeners() const {
    std::string plainAddresses = "127.0.0.1";
    if (m_options.tls && m_options.sslRequired)
        plainAddresses += std::string(", ") + kUnsecuredHost;
    std::vector<Listener> listeners = {{"pop3", m_port, false, plainAddresses}};
    if (m_options.tls) listeners.push_back({"pop3s", m_tlsPort, true, "127.0.0.1"});
    return listeners;
}

std::string Dovecot::SslSettings() const {
    if (!m_options.tls) return "ssl = no\n";
    std::string ssl = m_options.sslRequired ? "required" : "yes";
    // The "<" tells Dovecot to read the value from the file named after it.
    return "ssl = " + ssl + "\nssl_cert = <" + m_strCertFile + "\nssl_key = <" + m_strKeyFile +
           "\nssl_min_protocol = TLSv1.2\n";
}

std::string Dovecot::IdentitySettings() const {
    // Dovecot rejects mail users with a uid below this setting, and its default may lie above the
    // uid used here.
    std::string settings = "first_valid_uid = " + std::to_string(m_mailUid) + "\n";
    if (::getuid() == 0) {
        // Dovecot's defaults: dovenull for the login processes (chrooted into
        // base_dir), dovecot for the internal services.
        return settings;
    }
    const passwd* me = ::getpwuid(::getuid());
    const group* myGroup = ::getgrgid(::getgid());
    // A uid or gid without a name, as happens in containers, is written as its number.
    std::string user = me != nullptr ? me->pw_name : std::to_string(::getuid());
    std::string groupName = myGroup != nullptr ? myGroup->gr_name : std::to_string(::getgid());
    // Without root Dovecot cannot switch to other users, so the login and internal processes run
    // as the user of the test.
    settings += "default_login_user = " + user + "\n";
    settings += "default_internal_user = " + user + "\n";
    settings += "default_internal_group = " + groupName + "\n";
    // This service has a user setting of its own that defaults to root, so the two settings above
    // do not reach it.
    settings += "service auth-worker {\n  user = $default_internal_user\n}\n";
    return settings;
}

bool Dovecot::WriteConfig(std::string* reason) const {
    const std::string& dir = Directory();
    // The path goes into the settings without quotes, where a space would split arguments and a #
    // could start a comment.
    if (dir.find_first_of(" \t\"'#") != std::string::npos) {
        *reason = "the directory " + dir + " holds characters Dovecot settings cannot take";
        return false;
    }
    const bool root = ::getuid() == 0;
    // Login processes are put into a chroot by default, which only root may do; the empty value
    // turns that off.
    const std::string noChroot = root ? "" : "  chroot =\n";
    std::string config = "# Private Dovecot of one Spoolix test.\n";
    // The process id and folder name tell apart servers that run at the same time.
    config += "instance_name = spoolix-test-" + std::to_string(::getpid()) + "-" +
              fs::path(dir).filename().string() + "\n";
    config += "base_dir = " + dir + "/run\n";
    config += "state_dir = " + dir + "/state\n";
    config += "log_path = " + dir + "/log/dovecot.log\n";
    config += "protocols = pop3\n";
    // A default for listeners that name no address; those written below each name their own.
    config += "listen = 127.0.0.1\n";
    // Open sessions end together with the main process, so none outlives Stop.
    config += "shutdown_clients = yes\n";
    // Lets tests log in with a plain password without TLS, unless SslSettings requires TLS.
    config += "disable_plaintext_auth = no\n";
    config += "auth_mechanisms = " + m_options.mechanisms + "\n";
    // Writes failed logins and their reasons to the log, where a test can look for them.
    config += "auth_verbose = yes\n";
    // By default Dovecot holds back the answer to a failed login for a while, which would slow
    // down tests.
    config += "auth_failure_delay = 0\n";
    config += SslSettings();
    config += IdentitySettings();
    if (m_options.oauth2IntrospectionUrl.empty()) {
        config += "passdb {\n  driver = passwd-file\n";
        config += "  args = scheme=PLAIN username_format=%u " + dir + "/passwd\n}\n";
    } else {
        config += "passdb {\n  driver = oauth2\n";
        config += "  args = " + dir + "/oauth2.conf\n}\n";
    }
    // The user's ids and home come from the passwd file in both cases; with oauth2 just the check
    // of the login moves to the introspection URL.
    config += "userdb {\n  driver = passwd-file\n";
    config += "  args = username_format=%u " + dir + "/passwd\n}\n";
    config += "mail_location = maildir:" + dir + "/mail/%u\n";
    // Placed after the settings above because in Dovecot the later value of a setting wins.
    config += m_options.extra;
    // No growing delays after the failed logins that tests make on purpose.
    config += "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n";
    config += noChroot + "}\n";
    config += "service pop3-login {\n" + noChroot;
    for (const Listener& listener : Listeners()) {
        config += "  inet_listener " + listener.name + " {\n";
        config += "    address = " + listener.addresses + "\n";
        config += "    port = " + std::to_string(listener.port) + "\n";
        // TLS from the first byte on this port; without the line, the listener speaks plain POP3
        // and may offer STLS.
        if (listener.ssl) config += "    ssl = yes\n";
        config += "  }\n";
    }
    config += "}\n";
    // The token goes out in a POST, and the login passes if the answer's active field is true; its
    // username field names the user.
    const std::string oauth2 = "introspection_mode = post\nintrospection_url = " +
                               m_options.oauth2IntrospectionUrl +
                               "\nusername_attribute = username\nactive_attribute = active\n"
                               "active_value = true\n";
    if (!m_options.oauth2IntrospectionUrl.empty() &&
        !WriteFile(dir + "/oauth2.conf", oauth2, 0644)) {
        *reason = "cannot write the oauth2 settings into " + dir;
        return false;
    }
    if (!WriteFile(dir + "/dovecot.conf", config, 0644) ||
        !WriteFile(dir + "/passwd", PasswdLine(m_options.password), 0644)) {
        *reason = "cannot write the configuration into " + dir;
        return false;
    }
    return true;
}

std::string Dovecot::PasswdLine(const std::string& password) const {
    // The fields are name, password, uid, gid, comment, home, shell and extras, as in
    // "u:{PLAIN}pw:1000:1000::/dir/mail/u::". The password must not hold a colon, which would
    // shift the fields after it.
    return m_options.user + ":{PLAIN}" + password + ":" + std::to_string(m_mailUid) + ":" +
           std::to_string(m_mailGid) + "::" + Maildir() + "::\n";
}

bool Dovecot::SetPassword(const std::string& password) {
    // Kept in the options too, because a later Start writes the passwd file anew from them.
    m_options.password = password;
    const std::string file = Directory() + "/passwd";
    if (!WriteFile(file, PasswdLine(password), 0644)) return false;
    // Dovecot reads the file again when its time changes: a second later
    // than any it can have seen.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {{now.tv_sec + 2, 0}, {now.tv_sec + 2, 0}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

bool Dovecot::Spawn(std::string* reason) {
    std::string config = Directory() + "/dovecot.conf";
    std::string output = Directory() + "/log/stdout.log";
    // Built before the fork: in a process with several threads the child should not allocate
    // memory before exec. The -F keeps Dovecot in the foreground, so the forked pid is that of its
    // main process.
    std::vector<char*> argv = {m_strBinary.data(), const_cast<char*>("-F"), const_cast<char*>("-c"),
                               config.data(), nullptr};
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        *reason = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // Dovecot goes when the test process goes, even after a crash.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test process ended before prctl took effect, its death signal would not come any
        // more; a changed parent shows this.
        if (::getppid() != parent) ::_exit(127);
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        // _exit skips the exit handlers and buffered output copied from the test process.
        // WaitUntilReady then reports a raw wait status, 32512 for exit code 127 (127 * 256).
        if (out < 0 || in < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    m_pid = pid;
    return true;
}

bool Dovecot::WaitUntilReady(std::string* reason) {
    auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns at once while Dovecot runs. An exit is collected here, and m_pid is
        // cleared so that Stop does not signal a pid that may by then belong to another process.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            *reason = "dovecot exited (status " + std::to_string(status) + "): " + LogSummary();
            return false;
        }
        // Asks the plain port; the TLS port is not tried.
        if (Greets(m_port)) return true;
        std::string fatal;
        if (LastLineWith(Log(), "Fatal:", fatal)) {
            *reason = fatal;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *reason = "dovecot did not greet on port " + std::to_string(m_port) + ": " + LogSummary();
    return false;
}

void Dovecot::Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    // Also collects the exited child, so no zombie is left. Any result but 0, an error included,
    // ends the loop.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows it comes to an
        // end.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
}

int Dovecot::AddMessage(const std::string& text) {
    int id = m_nextId++;
    long time = kFirstMessageTime + id;
    // For id 2 in process 4711 this gives "1700000002.M2P4711.spoolix". The file's own time is set
    // to the same second below, so name and time agree.
    std::string name = std::to_string(time) + ".M" + std::to_string(id) + "P" +
                       std::to_string(::getpid()) + ".spoolix";
    std::string staging = Maildir() + "/tmp/" + name;
    if (!WriteFile(staging, text, 0644)) {
        // Marks the test as failed but lets it go on, so the caller gets an id even for a message
        // that was not delivered.
        ADD_FAILURE() << "cannot write " << staging;
        return id;
    }
    timespec times[2] = {{time, 0}, {time, 0}};
    ::utimensat(AT_FDCWD, staging.c_str(), times, 0);
    // Counts as a failure just for root, whose files must pass to the mail user; otherwise they
    // belong to that user already.
    if (::chown(staging.c_str(), m_mailUid, m_mailGid) != 0 && ::getuid() == 0) {
        ADD_FAILURE() << "cannot chown " << staging;
    }
    // Maildir delivery: written in tmp/, then moved into new/ at once.
    if (::rename(staging.c_str(), (Maildir() + "/new/" + name).c_str()) != 0) {
        ADD_FAILURE() << "cannot deliver " << name << ": " << std::strerror(errno);
    }
    return id;
}

// Takes the text in pieces until next returns false, so a huge message need not be in memory as a
// whole.
int Dovecot::AddMessageFrom(const std::function<bool(std::string& chunk)>& next) {
    int id = m_nextId++;
    long time = kFirstMessageTime + id;
    std::string name = std::to_string(time) + ".M" + std::to_string(id) + "P" +
                       std::to_string(::getpid()) + ".spoolix";
    std::string staging = Maildir() + "/tmp/" + name;
    {
        // The block closes the stream before the time is set; a later write of its buffer would
        // change the time again.
        std::ofstream out(staging, std::ios::binary);
        std::string chunk;
        // The stream is tested first, so next is not asked for more once a write has failed.
        while (out && next(chunk))
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out) ADD_FAILURE() << "cannot write " << staging;
    }
    timespec times[2] = {{time, 0}, {time, 0}};
    ::utimensat(AT_FDCWD, staging.c_str(), times, 0);
    if (::chown(staging.c_str(), m_mailUid, m_mailGid) != 0 && ::getuid() == 0) {
        ADD_FAILURE() << "cannot chown " << staging;
    }
    if (::rename(staging.c_str(), (Maildir() + "/new/" + name).c_str()) != 0) {
        ADD_FAILURE() << "cannot deliver " << name << ": " << std::strerror(errno);
    }
    return id;
}

// Removing or renaming a file needs write permission on its folder, not on the file. Taking it
// from both folders makes Dovecot's deletions fail while messages stay readable.
bool Dovecot::SetMessagesWritable(bool writable) {
    bool ok = true;
    for (const char* sub : {"/cur", "/new"}) {
        // The chmod stands before "&& ok", so the second folder is changed even if the first one
        // failed.
        ok = ::chmod((Maildir() + sub).c_str(), writable ? 0755 : 0555) == 0 && ok;
    }
    return ok;
}

std::string Dovecot::FindMessageFile(int id) const {
    // Dovecot moves a message from new to cur and may add flags to its name, so both folders are
    // searched, and by id instead of by name.
    for (const char* sub : {"/new", "/cur"}) {
        std::error_code error;
        // With the error_code a missing folder counts as empty instead of throwing.
        for (const auto& entry : fs::directory_iterator(Maildir() + sub, error)) {
            if (IdOfFile(entry.path().filename().string()) == id) return entry.path().string();
        }
    }
    return {};
}

bool Dovecot::RemoveMessage(int id) {
    std::string file = FindMessageFile(id);
    return !file.empty() && ::unlink(file.c_str()) == 0;
}

// Puts another text under the name of an existing message. The old file is removed first, so a -1
// from a later step means that the old message is gone as well.
int Dovecot::ReuseFileName(int id, const std::string& text) {
    const std::string file = FindMessageFile(id);
    if (file.empty() || ::unlink(file.c_str()) != 0) return -1;
    std::string name = fs::path(file).filename().string();
    // Drops Dovecot's flags: "1700000003.M3P4711.spoolix:2,S" loses ":2,S" and looks newly
    // delivered. Without a colon, find returns npos and the whole name stays.
    name = name.substr(0, name.find(':'));
    const std::string staging = Maildir() + "/tmp/" + name;
    if (!WriteFile(staging, text, 0644)) return -1;
    // stol stops at the first dot, so the name above gives 1700000003 and the new file gets the
    // same time as the old one.
    const long time = std::stol(name);
    timespec times[2] = {{time, 0}, {time, 0}};
    ::utimensat(AT_FDCWD, staging.c_str(), times, 0);
    if (::chown(staging.c_str(), m_mailUid, m_mailGid) != 0 && ::getuid() == 0) return -1;
    if (::rename(staging.c_str(), (Maildir() + "/new/" + name).c_str()) != 0) return -1;
    return id;
}

std::vector<int> Dovecot::RemainingIds() const {
    std::vector<int> ids;
    for (const char* sub : {"/new", "/cur"}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Maildir() + sub, error)) {
            int id = IdOfFile(entry.path().filename().string());
            // Files not named by AddMessage's pattern give -1 and are left out.
            if (id >= 0) ids.push_back(id);
        }
    }
    // Folders are listed in no fixed order and the ids come from two of them; sorting gives the
    // order of adding.
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> Dovecot::RemainingMessages() const {
    std::vector<std::string> texts;
    for (int id : RemainingIds()) {
        std::string text;
        // A file that cannot be read gives an empty text, so the list still matches the ids one to
        // one.
        ReadFile(FindMessageFile(id), text);
        texts.push_back(text);
    }
    return texts;
}

// Joins Dovecot's log file with what it printed to stdout and stderr, such as errors from before
// the log was opened. The printed part comes last, whatever its time.
std::string Dovecot::Log() const {
    std::string log, output;
    ReadFile(Directory() + "/log/dovecot.log", log);
    ReadFile(Directory() + "/log/stdout.log", output);
    return log + output;
}

bool Dovecot::WaitForLog(const std::string& text, int seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Searches the whole log, so a line written before the call counts too. It looks before it
        // checks the time, so 0 seconds still means one look.
        if (Log().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Dovecot::LogSummary() const {
    std::string log = Log();
    std::string line;
    // Stops at the first kind found: a Fatal line wins over a later Error line, and the last line
    // of any kind is taken when there is neither.
    if (LastLineWith(log, "Fatal", line) || LastLineWith(log, "Error", line) ||
        LastLineWith(log, "", line)) {
        return line;
    }
    return "no log written";
}
