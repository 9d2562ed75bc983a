#include "mailbox/PasswordCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mail/CodePage.h"
#include "mail/HeaderText.h"

namespace {

constexpr size_t kMaxSecret = 64 * 1024;
constexpr size_t kMaxStderrShown = 160;
constexpr int kSliceMs = 40;

using Clock = std::chrono::steady_clock;

const char* KindText(CPasswordCommandException::Kind kind) {
    switch (kind) {
        case CPasswordCommandException::Kind::CannotStart:
            return "could not be started";
        case CPasswordCommandException::Kind::Failed:
            return "failed";
        case CPasswordCommandException::Kind::TimedOut:
            return "timed out";
        case CPasswordCommandException::Kind::TooLong:
            return "printed a first line longer than 64 KiB";
        case CPasswordCommandException::Kind::NoOutput:
            break;
    }
    return "printed nothing";
}

// A line of the command's standard error (UTF-8 as a rule) for a box: CP932,
// control characters as "?", cut.
std::string Printable(const std::string& text) {
    std::string shown;
    for (unsigned char c : ValidUtf8(text)) {
        shown += (c >= 0x20 && c != 0x7F) ? static_cast<char>(c) : '?';
    }
    shown = Utf8ToSjis(shown);
    if (shown.size() > kMaxStderrShown) {
        shown.resize(SjisCutLength(shown, kMaxStderrShown));
        shown += "...";
    }
    return shown;
}

// One process with its two pipes; kills and reaps it when it goes.
class CChild {
public:
    ~CChild() {
        if (m_out >= 0) ::close(m_out);
        if (m_err >= 0) ::close(m_err);
        if (m_pid > 0) {
            // Its group, once it has made its session; itself, when it has
            // not yet (nothing else of it exists then).
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool Start(const std::string& command) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return false;
        }
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A session of its own: no terminal to ask on, and one process
            // group to end at once.
            ::setsid();
            const int in = ::open("/dev/null", O_RDONLY);
            if (in < 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close_range(3, ~0U, 0);
            ::execv("/bin/sh", const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (pid < 0) return false;
        m_pid = pid;
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
        ::fcntl(m_err, F_SETFL, O_NONBLOCK);
        return true;
    }

    // Reads what the pipes hold; false once both have ended.
    bool Read() {
        pollfd entries[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        const int ready = ::poll(entries, 2, kSliceMs);
        if (ready < 0 && errno != EINTR) return false;
        Drain(m_out, m_strOut, kMaxSecret + 1);
        Drain(m_err, m_strErr, kMaxStderrShown * 4);
        return m_out >= 0 || m_err >= 0;
    }

    // True once the process has ended; its status in *status.
    bool Ended(int* status) {
        if (m_pid <= 0) return true;
        const pid_t done = ::waitpid(m_pid, status, WNOHANG);
        if (done != m_pid) return false;
        m_pid = -1;
        m_nStatus = *status;
        return true;
    }

    const std::string& Output() const { return m_strOut; }
    const std::string& Errors() const { return m_strErr; }

private:
    // Appends what fd holds to text, up to most bytes (the rest is dropped);
    // closes fd at its end.
    static void Drain(int& fd, std::string& text, size_t most) {
        if (fd < 0) return;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got > 0) {
                const size_t room = most > text.size() ? most - text.size() : 0;
                text.append(chunk, std::min(room, static_cast<size_t>(got)));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got == 0) {
                ::close(fd);
                fd = -1;
            }
            return;
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_nStatus = 0;
    std::string m_strOut;
    std::string m_strErr;
};

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

}  // namespace

CPasswordCommandException::CPasswordCommandException(Kind kind, int status, bool signalled,
                                                     std::string stderrLine, int seconds)
    : CBlockingSocketException(std::string(kPasswordCommandVariable) + "\n " + KindText(kind) +
                               (kind == Kind::Failed ? (signalled ? " (signal " : " (exit status ") +
                                                           std::to_string(status) + ")"
                                                     : std::string()) +
                               (stderrLine.empty() ? "" : ": " + stderrLine)),
      m_kind(kind),
      m_nStatus(status),
      m_bSignalled(signalled),
      m_strStderr(std::move(stderrLine)),
      m_nSeconds(seconds) {}

std::string PasswordCommand() {
    const char* value = std::getenv(kPasswordCommandVariable);
    if (value == nullptr) return {};
    const std::string command = value;
    if (command.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    return command;
}

std::string RunPasswordCommand(const std::string& command, int timeout,
                               const CBlockingSocket& waiter) {
    using Kind = CPasswordCommandException::Kind;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(timeout > 0 ? timeout : 1);
    CChild child;
    if (!child.Start(command)) {
        throw CPasswordCommandException(Kind::CannotStart, errno, false, std::strerror(errno),
                                        timeout);
    }
    int status = 0;
    for (;;) {
        waiter.WhileWaiting();
        child.Read();
        // Done once the shell has ended and what it wrote is read; a process
        // it left behind (an agent) that keeps a pipe open is not waited for.
        if (child.Ended(&status)) {
            child.Read();
            break;
        }
        if (Clock::now() >= deadline) {
            throw CPasswordCommandException(Kind::TimedOut, 0, false,
                                            Printable(FirstLine(child.Errors())), timeout);
        }
    }
    const std::string errors = Printable(FirstLine(child.Errors()));
    if (WIFSIGNALED(status)) {
        throw CPasswordCommandException(Kind::Failed, WTERMSIG(status), true, errors, timeout);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw CPasswordCommandException(Kind::Failed, WEXITSTATUS(status), false, errors, timeout);
    }
    const std::string secret = FirstLine(child.Output());
    if (secret.size() > kMaxSecret) {
        throw CPasswordCommandException(Kind::TooLong, 0, false, errors, timeout);
    }
    if (secret.empty()) throw CPasswordCommandException(Kind::NoOutput, 0, false, errors, timeout);
    return secret;
}
