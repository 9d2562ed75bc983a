/*
 * A question opens the terminal afresh through a CTty, writes the prompt, reads one line and
 * closes the terminal on return, so no state stays between calls. ReadSecret wraps that exchange
 * in a change of the echo setting, while AskYes matches the answer against the locale's pattern.
 * TerminalColumns works on the caller's descriptor instead.
 */
#include "cli/Terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <regex.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

class CTty {
public:
    // A failed open leaves -1 in m_fd, which the destructor and the callers test for.
    CTty() : m_fd(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~CTty() {
        if (m_fd >= 0) close(m_fd);
    }
    CTty(const CTty&) = delete;
    CTty& operator=(const CTty&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // An interrupted write is tried again; any other failure drops the rest of the text
        // silently.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// One line from fd, without its line end; nothing at the end or on a signal.
std::optional<std::string> ReadLine(int fd) {
    std::string line;
    for (;;) {
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0) return std::nullopt;  // a signal, or the terminal went away
        if (n == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') return line;
        // Bytes past 65,536 are dropped, but reading goes on to the line end so that the excess
        // does not answer the next question.
        if (line.size() < 64 * 1024) line += c;
    }
}

}  // namespace

bool HasTerminal() {
    CTty tty;
    return tty.fd() >= 0;
}

std::optional<std::string> ReadSecret(const std::string& prompt) {
    CTty tty;
    if (tty.fd() < 0) return std::nullopt;
    termios before{};
    const bool canHide = tcgetattr(tty.fd(), &before) == 0;
    if (canHide) {
        termios hidden = before;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the Enter key's newline, so later output starts on a fresh line.
        hidden.c_lflag |= ECHONL;
        tcsetattr(tty.fd(), TCSAFLUSH, &hidden);
    }
    WriteAll(tty.fd(), prompt);
    std::optional<std::string> line = ReadLine(tty.fd());
    // Restored before the result is looked at, so a failed read gets its echo back too.
    if (canHide) tcsetattr(tty.fd(), TCSAFLUSH, &before);
    if (!line) WriteAll(tty.fd(), "\n");
    if (line && !line->empty() && line->back() == '\r') line->pop_back();
    return line;
}

bool AskYes(const std::string& prompt) {
    CTty tty;
    if (tty.fd() < 0) return false;
    WriteAll(tty.fd(), prompt);
    const std::optional<std::string> answer = ReadLine(tty.fd());
    if (!answer) {
        WriteAll(tty.fd(), "\n");
        return false;
    }
    regex_t yes;
    if (regcomp(&yes, nl_langinfo(YESEXPR), REG_EXTENDED | REG_NOSUB) != 0) {
        return !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
    }
    const bool agreed = regexec(&yes, answer->c_str(), 0, nullptr, 0) == 0;
    regfree(&yes);
    return agreed;
}

std::optional<int> TerminalColumns(int fd) {
    if (!isatty(fd)) return std::nullopt;
    winsize size{};
    // A width of 0 means the terminal does not know its size.
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}
