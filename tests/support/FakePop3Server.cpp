/*
 * Plays the server side of POP3 conversations for tests, either step by step from a script or as a
 * working mailbox that can be told to misbehave. Accepted() fixes the connection's number and what
 * it will play, then returns a job that Serve() runs through a Session owning the socket. The
 * session reads lines, writes replies, and reports what it sees through Note(), NoteHangUp() and
 * NoteError(). Scripts, mailbox, hooks and records are shared between the test's thread and the
 * session threads under m_mutex, and m_changed wakes WaitForHangUp(). Sockets are non-blocking,
 * and waits also watch the stop descriptor so that stopping the server ends them.
 */
#include "support/FakePop3Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "support/FakeMaildrop.h"

namespace {

// Between the chunks of SendSplit and for a Pause step. TCP keeps no write boundaries, so only the
// delay makes separate receives likely.
constexpr int kPauseMs = 20;
// Between single bytes, kept short because it adds up: 100 bytes take 99 pauses, about 200 ms.
constexpr int kBytePauseMs = 2;

// Makes a line readable in an error message, so that a missing CR or a stray control byte shows.
// The loop variable is unsigned because a byte such as 0xE9 would be negative in a signed char,
// fall under the 0x20 test by accident and be printed with sign-extended digits.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The escapes \r \n \t \\ and \xHH of script files; false for a bad escape.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape and is refused here, before the
        // switch would read past the end.
        if (++i == text.size()) return false;
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // i stands on the x, so both digits exist only if i + 2 is still an index of text.
                // For \x41 alone the size is 4 and i is 1, and 3 < 4 passes; for \x4 the size is 3
                // and the escape is refused.
                if (i + 2 >= text.size()) return false;
                std::string hex(text.substr(i + 1, 2));
                if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                    !std::isxdigit(static_cast<unsigned char>(hex[1]))) {
                    return false;
                }
                out += static_cast<char>(std::stoi(hex, nullptr, 16));
                // Moves onto the second digit; the loop's own ++i then steps past it.
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Matches whole words: after the prefix the line must end or go on with a space. The length test
// comes first because the loop indexes line by command's length.
bool StartsWithCommand(const std::string& line, const std::string& command) {
    if (line.size() < command.size()) return false;
    for (size_t i = 0; i < command.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) !=
            std::toupper(static_cast<unsigned char>(command[i]))) {
            return false;
        }
    }
    return line.size() == command.size() || line[command.size()] == ' ';
}

// Takes off one line end at most, LF first and then the CR before it, so "NOOP\r\n" and "NOOP\n"
// both give "NOOP".
std::string WithoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

// ---- Script ----------------------------------------------------------------

FakePop3Server::Script& FakePop3Server::Script::Expect(std::string command) {
    m_steps.push_back({Step::Kind::Expect, std::move(command), {}});
    return *this;
}

FakePop3Server::Script& FakePop3Server::Script::Send(std::string bytes) {
    m_steps.push_back({Step::Kind::Send, std::move(bytes), {}});
    return *this;
}

FakePop3Server::Script& FakePop3Server::Script::Line(std::string text) {
    return Send(std::move(text) + "\r\n");
}

FakePop3Server::Script& FakePop3Server::Script::On(std::string command, std::string replyLine) {
    return Expect(std::move(command)).Line(std::move(replyLine));
}

FakePop3Server::Script& FakePop3Server::Script::SendSplit(std::vector<std::string> chunks) {
    m_steps.push_back({Step::Kind::SendSplit, {}, std::move(chunks)});
    return *this;
}

FakePop3Server::Script& FakePop3Server::Script::SendBytewise(std::string bytes) {
    m_steps.push_back({Step::Kind::SendBytewise, std::move(bytes), {}});
    return *this;
}

FakePop3Server::Script& FakePop3Server::Script::Pause() {
    m_steps.push_back({Step::Kind::Pause, {}, {}});
    return *this;
}

FakePop3Server::Script& FakePop3Server::Script::Cut() {
    m_steps.push_back({Step::Kind::Cut, {}, {}});
    return *this;
}

FakePop3Server::Script& FakePop3Server::Script::Reply(
    std::function<std::optional<std::string>(const std::string& line)> reply) {
    m_steps.push_back({Step::Kind::Reply, {}, {}, std::move(reply)});
    return *this;
}

// Each step gets its own copy of reply, so state that the function holds by value starts afresh at
// every step; state meant to run through the whole exchange has to be captured by reference or
// pointer.
FakePop3Server::Script& FakePop3Server::Script::Replies(
    int count, std::function<std::optional<std::string>(const std::string& line)> reply) {
    for (int i = 0; i < count; ++i) Reply(reply);
    return *this;
}

FakePop3Server::Script& FakePop3Server::Script::Stall() {
    m_steps.push_back({Step::Kind::Stall, {}, {}});
    return *this;
}

std::vector<FakePop3Server::Script> FakePop3Server::LoadScripts(const std::string& path) {
    // Starts with one script so that scripts.back() is valid from the first line. A file without
    // any "===" therefore gives exactly one script, an empty one if it holds only comments.
    std::vector<Script> scripts(1);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read the POP3 script " << path;
        return {};
    }
    std::string pending;
    bool pendingBytewise = false;
    // Turns the collected S lines into one step. With nothing collected it returns before touching
    // pendingBytewise, so a BYTEWISE mark waits for the next text, even past a C line in between.
    auto flush = [&] {
        if (pending.empty()) return;
        if (pendingBytewise) {
            scripts.back().SendBytewise(pending);
        } else {
            scripts.back().Send(pending);
        }
        pending.clear();
        pendingBytewise = false;
    };
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Lets script files have CR LF line ends of their own. A CR that belongs to the text has
        // to be written as \r.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string where = path + ":" + std::to_string(number) + ": ";
        std::string text;
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("S:") || line.starts_with("S=") || line.starts_with("C:")) {
            std::string_view rest = std::string_view(line).substr(2);
            // Drops only the one separating space, so further leading spaces belong to the text.
            if (rest.starts_with(' ')) rest.remove_prefix(1);
            if (!Unescape(rest, text)) {
                ADD_FAILURE() << where << "bad escape in " << line;
                return scripts;
            }
            if (line[0] == 'C') {
                // The text collected so far must go out before the server waits for the client, so
                // its step has to come before the Expect step.
                flush();
                scripts.back().Expect(text);
            } else {
                pending += text;
                // Only "S:" adds the line end. "S: +OK" followed by "S= abc" collects
                // "+OK\r\nabc", which goes out as one write.
                if (line[1] == ':') pending += "\r\n";
            }
        } else if (line == "FLUSH") {
            flush();
            scripts.back().Pause();
        } else if (line == "BYTEWISE") {
            flush();
            pendingBytewise = true;
        } else if (line == "CUT" || line == "STALL") {
            flush();
            if (line == "CUT")
                scripts.back().Cut();
            else
                scripts.back().Stall();
        } else if (line == "===") {
            flush();
            scripts.emplace_back();
        } else {
            ADD_FAILURE() << where << "unknown line " << line;
            return scripts;
        }
    }
    // The last S lines have no directive after them to end their write.
    flush();
    return scripts;
}

// ---- Session: the I/O of one connection ------------------------------------

class FakePop3Server::Session {
public:
    Session(FakePop3Server& server, int connection, int fd)
        : m_server(server), m_connection(connection), m_fd(fd) {}
    // The session owns the descriptor from construction on. It is closed here, after Play() or
    // PlayMailbox() has returned.
    ~Session() { ::close(m_fd); }

    void Play(const Script& script);
    void PlayMailbox();

private:
    // The next complete line from the client; nullopt once it has hung up or
    // the server is stopping.
    std::optional<std::string> ReadLine();
    // False when the client is gone or the server is stopping.
    bool Write(std::string_view bytes);
    bool Pause(int ms);
    void Cut();
    void RecordUntilHangUp();
    // Sends a misbehaving reply; false when the client is gone.
    bool Misbehave(const Misreply& reply);
    // Waits for events on the socket; false when the server is stopping.
    bool WaitFor(short events);
    // Takes into the buffer what the client has sent so far, without waiting.
    void TakeAvailable();
    // Commands received and not answered yet, the one in hand included.
    int Outstanding() const;
    void RecordRest();

    FakePop3Server& m_server;
    int m_connection;
    int m_fd;
    // Bytes received but not yet handed out as lines; it may hold several pipelined commands and
    // the start of another.
    std::string m_buffer;
    // Set by RecordRest() once reading is over. ReadLine() then returns nullopt without touching
    // the socket, so calling RecordUntilHangUp() again after an end costs nothing.
    bool m_ended = false;
};

// Waits without a time limit. An error or hang-up on the socket also counts as ready and gives
// true, leaving it to the caller's recv or send to find out which it was.
bool FakePop3Server::Session::WaitFor(short events) {
    pollfd fds[2] = {{m_fd, events, 0}, {m_server.StopFd(), POLLIN, 0}};
    for (;;) {
        int result = ::poll(fds, 2, -1);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return false;
        // Stopping wins even if the socket is ready too. The descriptor is only polled, not read,
        // so it stays signalled for the other sessions.
        if (fds[1].revents != 0) return false;
        return true;
    }
}

// Ends on an empty socket as well as on the end of data, and does not tell them apart: ReadLine()
// meets the end of data again at its next recv and handles it there.
void FakePop3Server::Session::TakeAvailable() {
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

int FakePop3Server::Session::Outstanding() const {
    // The 1 is the command that ReadLine() has already taken out of the buffer. With
    // "LIST\r\nUIDL\r\n" still buffered the result is 3; a partial line without its LF does not
    // count.
    return 1 + static_cast<int>(std::count(m_buffer.begin(), m_buffer.end(), '\n'));
}

// Records whatever is buffered without answering it: first the complete lines, then a partial one
// if bytes remain.
void FakePop3Server::Session::RecordRest() {
    size_t lf;
    while ((lf = m_buffer.find('\n')) != std::string::npos) {
        m_server.Note(m_connection, m_buffer.substr(0, lf + 1));
        m_buffer.erase(0, lf + 1);
    }
    if (!m_buffer.empty()) m_server.Note(m_connection, m_buffer);
    m_buffer.clear();
    m_ended = true;
}

// Serves buffered lines first, so pipelined commands come out one per call, in order, without
// another receive. Each line is noted as it is handed out, with its line end, and the caller gets
// the same bytes.
std::optional<std::string> FakePop3Server::Session::ReadLine() {
    for (;;) {
        size_t lf = m_buffer.find('\n');
        if (lf != std::string::npos) {
            std::string line = m_buffer.substr(0, lf + 1);
            m_buffer.erase(0, lf + 1);
            m_server.Note(m_connection, line);
            return line;
        }
        if (m_ended) return std::nullopt;
        bool stopping = !WaitFor(POLLIN);
        char chunk[4096];
        ssize_t n;
        // One receive is enough in normal running. When the server is stopping, the loop drains
        // the socket so that what the client had already sent gets recorded; it ends because an
        // empty non-blocking socket fails with EAGAIN.
        do {
            n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) m_buffer.append(chunk, static_cast<size_t>(n));
        } while (stopping && n > 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && !stopping) continue;
        if (n > 0) continue;
        // The end of data or a real error such as a reset means the client is gone. EAGAIN while
        // stopping only means that the socket is drained, which is not recorded as a hang-up.
        bool hungUp = (n == 0) || (errno != EAGAIN && errno != EINTR);
        RecordRest();
        // Comes after RecordRest() so that a test woken by WaitForHangUp() finds the partial last
        // line already in the record.
        if (hungUp) m_server.NoteHangUp(m_connection);
        return std::nullopt;
    }
}

// Also returns false after its own Cut(), so a caller has nothing left to send in either case. The
// trickle pause comes between bytes and not before the first: 5 bytes at 10 ms take 4 pauses.
bool FakePop3Server::Session::Misbehave(const Misreply& reply) {
    if (reply.trickleMs > 0) {
        for (size_t i = 0; i < reply.bytes.size(); ++i) {
            if ((i > 0 && !Pause(reply.trickleMs)) || !Write(reply.bytes.substr(i, 1))) return false;
        }
    } else if (!Write(reply.bytes)) {
        return false;
    }
    if (reply.endless.empty()) return true;
    // "Without end" stops at 256 MB, where a client without a bound of its
    // own has shown it: the connection is then cut.
    constexpr size_t kMostEndless = size_t(256) << 20;
    // Whole copies of the text are gathered into a block of at least 64 KB, which saves a send
    // call per copy and never tears the text at a block's edge. With a 1-byte text the block is
    // 65536 bytes and goes out 4096 times.
    std::string block;
    while (block.size() < 65536) block += reply.endless;
    for (size_t sent = 0; sent < kMostEndless; sent += block.size()) {
        if (!Write(block)) return false;
    }
    Cut();
    return false;
}

// send may take only part of the bytes, above all when the client does not read, so the offset
// moves on until everything is out. A full send buffer leads to a wait that stopping the server
// interrupts. Nothing is read from the client meanwhile.
bool FakePop3Server::Session::Write(std::string_view bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the whole test process.
        ssize_t n = ::send(m_fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n > 0) {
            offset += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(POLLOUT)) return false;
        } else {
            return false;
        }
    }
    return true;
}

bool FakePop3Server::Session::Pause(int ms) {
    pollfd stop = {m_server.StopFd(), POLLIN, 0};
    // Sleeps by polling the stop descriptor alone. Only a full timeout returns 0 and so true; a
    // client that hangs up during the pause is noticed by the next read or write.
    return ::poll(&stop, 1, ms) == 0;
}

void FakePop3Server::Session::RecordUntilHangUp() {
    while (ReadLine()) {
    }
}

// Shuts down the sending side only. The client reads the end of data, while its remaining lines
// can still be received and recorded; closing at once with unread input could reset the connection
// and lose data on its way to the client. The destructor does the real close.
void FakePop3Server::Session::Cut() {
    ::shutdown(m_fd, SHUT_WR);
    RecordUntilHangUp();
}

void FakePop3Server::Session::Play(const Script& script) {
    for (const Step& step : script.Steps()) {
        bool going = true;
        switch (step.kind) {
            case Step::Kind::Expect: {
                std::optional<std::string> line = ReadLine();
                // ReadLine() has already recorded everything by the time it returns nullopt, so
                // there is nothing left to do.
                if (!line) return;
                // The comparison is exact, letter case and line end included: "NOOP\n" does not
                // satisfy an expected "NOOP".
                if (*line != step.text + "\r\n") {
                    m_server.NoteError("connection " + std::to_string(m_connection) +
                                       ": expected " + Quoted(step.text + "\r\n") + ", got " +
                                       Quoted(*line));
                    Cut();
                    return;
                }
                break;
            }
            case Step::Kind::Send:
                going = Write(step.text);
                break;
            case Step::Kind::SendSplit:
                for (size_t i = 0; going && i < step.chunks.size(); ++i) {
                    // The pause stands before each chunk but the first, and a failed pause skips
                    // the write.
                    going = (i == 0 || Pause(kPauseMs)) && Write(step.chunks[i]);
                }
                break;
            case Step::Kind::SendBytewise:
                for (size_t i = 0; going && i < step.text.size(); ++i) {
                    going = (i == 0 || Pause(kBytePauseMs)) && Write(step.text.substr(i, 1));
                }
                break;
            case Step::Kind::Pause:
                going = Pause(kPauseMs);
                break;
            case Step::Kind::Cut:
                Cut();
                return;
            case Step::Kind::Stall:
                RecordUntilHangUp();
                return;
            case Step::Kind::Reply: {
                std::optional<std::string> line = ReadLine();
                if (!line) return;
                std::string text = *line;
                // Only a full CR LF is taken off, so a line ended by a bare LF reaches the
                // function with that LF still on it.
                if (text.ends_with("\r\n")) text.resize(text.size() - 2);
                const std::optional<std::string> bytes = step.reply(text);
                if (!bytes) {
                    Cut();
                    return;
                }
                going = Write(*bytes);
                break;
            }
        }
        if (!going) break;
    }
    // Reached after the last step or a failed write. Lines that the client sends beyond the script
    // are recorded but not reported as errors.
    RecordUntilHangUp();
}

namespace {

// A stable digest of a message's header (FNV-1a), for ids made from it.
std::string HeaderDigest(const std::string& text) {
    size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) end = text.find("\n\n");
    if (end == std::string::npos) end = text.size();
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < end; ++i) {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 1099511628211ull;
    }
    char id[24];
    std::snprintf(id, sizeof id, "H%016llx", static_cast<unsigned long long>(hash));
    return id;
}

}  // namespace

void FakePop3Server::Session::PlayMailbox() {
    FakePop3Server& server = m_server;
    const int connection = m_connection;
    std::string user;
    std::string password;
    bool uidl;
    bool pipelining;
    UidScheme scheme;
    {
        // These settings are copied once, before the greeting, so a test that changes them later
        // affects later conversations and not this one. The mailbox itself is read through the
        // callbacks below.
        std::lock_guard lock(server.m_mutex);
        user = server.m_strUser;
        password = server.m_strPassword;
        uidl = server.m_bUidl;
        pipelining = server.m_bPipelining;
        scheme = server.m_uidScheme;
    }
    FakeMaildrop maildrop(
        user, password,
        [&server, scheme, connection] {
            // The callbacks take the lock themselves, and std::mutex is not recursive, so the
            // maildrop must not be called with m_mutex held.
            std::lock_guard lock(server.m_mutex);
            std::vector<FakeMaildrop::Message> messages;
            for (const MailEntry& entry : server.m_mailbox) {
                std::string uid = entry.uid.empty() ? "U" + std::to_string(entry.id) : entry.uid;
                switch (scheme) {
                    case UidScheme::Stored:
                        break;
                    case UidScheme::Numbers:
                        // messages holds the entries before this one, so the first gets "1".
                        uid = std::to_string(messages.size() + 1);
                        break;
                    case UidScheme::Header:
                        uid = HeaderDigest(entry.text);
                        break;
                    case UidScheme::PerSession:
                        // Entry 7 without a uid of its own is "U7.2" on connection 2 and "U7.3" on
                        // connection 3.
                        uid += "." + std::to_string(connection);
                        break;
                }
                messages.push_back({entry.id, entry.text, uid});
            }
            return messages;
        },
        [&server, connection](const std::vector<int>& marked) {
            std::lock_guard lock(server.m_mutex);
            // The ids returned by the hook replace the marked ones entirely. An id no longer in
            // the mailbox, for example after Expunge(), simply matches nothing.
            const std::vector<int> ids =
                server.m_commitHook ? server.m_commitHook(connection, marked) : marked;
            std::erase_if(server.m_mailbox, [&ids](const MailEntry& entry) {
                return std::find(ids.begin(), ids.end(), entry.id) != ids.end();
            });
        },
        uidl, pipelining);
    maildrop.SetGone([&server](int id) {
        std::lock_guard lock(server.m_mutex);
        return std::none_of(server.m_mailbox.begin(), server.m_mailbox.end(),
                            [id](const MailEntry& entry) { return entry.id == id; });
    });
    std::function<bool()> mayRead;
    {
        std::lock_guard lock(server.m_mutex);
        mayRead = server.m_readGate;
    }
    // The empty command stands for the greeting; no client line can be confused with it at this
    // point, since none has been read.
    if (std::optional<Misreply> greeting = server.MisreplyFor(m_connection, "")) {
        if (!Misbehave(*greeting)) return RecordUntilHangUp();
    } else if (!Write(FakeMaildrop::Greeting())) {
        return RecordUntilHangUp();
    }
    for (;;) {
        // The gate is asked without the lock held, about once a millisecond, and the pause lets
        // stopping the server end the wait.
        while (mayRead && !mayRead()) {
            if (!Pause(1)) return RecordUntilHangUp();
        }
        std::optional<std::string> line = ReadLine();
        if (!line) break;
        std::string command = WithoutLineEnd(*line);
        // Pulls in the commands the client has pipelined behind this one; without it Outstanding()
        // would count only what earlier receives happened to bring.
        TakeAvailable();
        server.NoteOutstanding(m_connection, Outstanding());
        Fault fault = server.FaultFor(m_connection, command);
        if (fault == Fault::Negative) {
            if (!Write("-ERR injected failure\r\n")) break;
            continue;
        }
        if (fault == Fault::Cut) return Cut();
        if (fault == Fault::Stall) return RecordUntilHangUp();
        if (std::optional<Misreply> misreply = server.MisreplyFor(m_connection, command)) {
            // With carryOut false, Execute() is not called at all, so the command has no effect
            // and even a QUIT leaves the conversation open. Otherwise the command takes effect and
            // only its usual reply is dropped.
            const bool end = misreply->carryOut && maildrop.Execute(command).end;
            if (!Misbehave(*misreply)) break;
            if (end) return Cut();
            continue;
        }
        FakeMaildrop::Reply reply = maildrop.Execute(command);
        // Withhold and CutMidReply are acted on after Execute(), so a QUIT has already changed the
        // mailbox although the client never sees the full reply.
        if (fault == Fault::Withhold) return RecordUntilHangUp();
        if (fault == Fault::CutMidReply) {
            // Half rounded down, but at least one byte: of the 5 bytes of "+OK\r\n" the client
            // gets "+O". The result of the write does not matter, as the connection is cut either
            // way.
            Write(
                std::string_view(reply.text).substr(0, std::max<size_t>(1, reply.text.size() / 2)));
            return Cut();
        }
        if (!Write(reply.text)) break;
        if (reply.end) return Cut();
    }
    RecordUntilHangUp();
}

// ---- FakePop3Server --------------------------------------------------------

FakePop3Server::FakePop3Server() : LoopbackServer("FakePop3Server") { Start(); }

// Stops here and not in the base class's destructor, which runs only after the mutex, records and
// hooks used by the sessions are gone.
FakePop3Server::~FakePop3Server() { Stop(); }

std::string FakePop3Server::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

void FakePop3Server::Reset() {
    // Must come before the lock: sessions that are ending still take m_mutex to note their last
    // lines, so waiting for them with it held would deadlock. Their connection numbers also index
    // m_records, which is emptied below.
    JoinConnections();
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
    m_records.clear();
    m_allLines.clear();
    m_errors.clear();
    m_bMailbox = false;
    m_strUser = "alice";
    m_strPassword = "secret";
    m_mailbox.clear();
    m_nextMailId = 0;
    m_faults.clear();
    m_faultHook = nullptr;
    m_misreplyHook = nullptr;
    m_nReceiveBuffer = 0;
    m_connectHook = nullptr;
    m_entriesHook = nullptr;
    m_commitHook = nullptr;
    m_bUidl = true;
    m_uidScheme = UidScheme::Stored;
    m_bPipelining = false;
    m_readGate = nullptr;
}

// The socket is made non-blocking because ReadLine() and Write() rely on EAGAIN, and TCP_NODELAY
// keeps small writes from being held back and merged. The returned function is the connection's
// job.
std::function<void()> FakePop3Server::Accepted(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // What the connection plays is settled here, in the order of
    // accepting, not by whichever session thread runs first.
    int connection;
    std::optional<Script> script;
    bool mailbox = false;
    {
        std::lock_guard lock(m_mutex);
        // The connection number is the index of its record, which is added before the job exists,
        // so Note() can index m_records without a check.
        connection = static_cast<int>(m_records.size());
        m_records.emplace_back();
        if (m_nReceiveBuffer > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_nReceiveBuffer, sizeof m_nReceiveBuffer);
        }
        // Queued scripts come before the mailbox, and a connection that plays a script does not
        // run the connect or entries hook.
        if (!m_scripts.empty()) {
            script = std::move(m_scripts.front());
            m_scripts.pop_front();
        } else if (m_bMailbox) {
            mailbox = true;
            if (m_connectHook) {
                // This hook sees texts only. SetMessagesLocked() matches them with the old entries
                // afterwards, so untouched messages keep their ids.
                Lines messages;
                for (const MailEntry& entry : m_mailbox) messages.push_back(entry.text);
                m_connectHook(connection, messages);
                SetMessagesLocked(std::move(messages));
            }
            if (m_entriesHook) {
                m_entriesHook(connection, m_mailbox);
                for (const MailEntry& entry : m_mailbox) {
                    // The hook may have added entries with ids of its own; the counter moves past
                    // them so that AddMessage() cannot hand out the same id again.
                    m_nextMailId = std::max(m_nextMailId, entry.id + 1);
                }
            }
        }
    }
    m_changed.notify_all();
    return [this, connection, fd, script = std::move(script), mailbox] {
        Serve(connection, fd, script, mailbox);
    };
}

void FakePop3Server::Serve(int connection, int fd, const std::optional<Script>& script,
                           bool mailbox) {
    Session session(*this, connection, fd);
    if (script) {
        session.Play(*script);
    } else if (mailbox) {
        session.PlayMailbox();
    } else {
        NoteError("connection " + std::to_string(connection) + ": no script left");
    }
}

void FakePop3Server::Note(int connection, const std::string& line) {
    {
        std::lock_guard lock(m_mutex);
        m_records[connection].lines.push_back(line);
        m_allLines.push_back(line);
    }
    m_changed.notify_all();
}

void FakePop3Server::NoteHangUp(int connection) {
    {
        std::lock_guard lock(m_mutex);
        m_records[connection].hungUp = true;
    }
    m_changed.notify_all();
}

void FakePop3Server::NoteOutstanding(int connection, int outstanding) {
    std::lock_guard lock(m_mutex);
    int& most = m_records[connection].mostOutstanding;
    // Keeps the highest count seen, so a later, quieter stretch does not lower it.
    most = std::max(most, outstanding);
}

int FakePop3Server::MostOutstanding(int connection) const {
    std::lock_guard lock(m_mutex);
    if (connection < 0 || connection >= static_cast<int>(m_records.size())) return 0;
    return m_records[connection].mostOutstanding;
}

void FakePop3Server::OfferPipelining(bool offer) {
    std::lock_guard lock(m_mutex);
    m_bPipelining = offer;
}

void FakePop3Server::SetReadGate(std::function<bool()> mayRead) {
    std::lock_guard lock(m_mutex);
    m_readGate = std::move(mayRead);
}

void FakePop3Server::NoteError(std::string error) {
    std::lock_guard lock(m_mutex);
    m_errors.push_back(std::move(error));
}

void FakePop3Server::AddScript(Script script) {
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

void FakePop3Server::AddScripts(const std::vector<Script>& scripts) {
    for (const Script& script : scripts) AddScript(script);
}

void FakePop3Server::UseMailbox(Lines messages, std::string user, std::string password) {
    std::lock_guard lock(m_mutex);
    m_bMailbox = true;
    m_strUser = std::move(user);
    m_strPassword = std::move(password);
    SetMessagesLocked(std::move(messages));
}

void FakePop3Server::SetMessages(Lines messages) {
    std::lock_guard lock(m_mutex);
    SetMessagesLocked(std::move(messages));
}

// The caller must hold m_mutex. With A as id 0, B as id 1 and the counter at 2, setting B and C
// keeps 1 for B, gives C 2 and leaves the counter at 3; the id of A is not given out again.
void FakePop3Server::SetMessagesLocked(Lines messages) {
    // A message that is still there keeps its identity, so that a
    // conversation that has it open deletes it at QUIT.
    std::vector<MailEntry> old = std::move(m_mailbox);
    m_mailbox.clear();
    for (std::string& text : messages) {
        // The search has to come before the text is moved into the new entry below.
        auto same = std::find_if(old.begin(), old.end(),
                                 [&text](const MailEntry& entry) { return entry.text == text; });
        MailEntry entry{m_nextMailId, std::move(text), {}};
        if (same != old.end()) {
            entry.id = same->id;
            entry.uid = same->uid;
            // Each old entry is matched once, so two messages with equal texts keep two different
            // ids.
            old.erase(same);
        } else {
            ++m_nextMailId;
        }
        m_mailbox.push_back(std::move(entry));
    }
}

// Adds to the list without turning the mailbox mode on, as SetMessages() does too; UseMailbox()
// and SetEntries() do turn it on.
void FakePop3Server::AddMessage(std::string message) {
    std::lock_guard lock(m_mutex);
    m_mailbox.push_back({m_nextMailId++, std::move(message), {}});
}

void FakePop3Server::SetEntries(std::vector<Entry> entries) {
    std::lock_guard lock(m_mutex);
    m_bMailbox = true;
    // Only ever raises the counter: entries with ids 3 and 7 make the next new id at least 8.
    for (const Entry& entry : entries) m_nextMailId = std::max(m_nextMailId, entry.id + 1);
    m_mailbox = std::move(entries);
}

std::vector<FakePop3Server::Entry> FakePop3Server::Entries() const {
    std::lock_guard lock(m_mutex);
    return m_mailbox;
}

void FakePop3Server::SetUidl(bool on) {
    std::lock_guard lock(m_mutex);
    m_bUidl = on;
}

void FakePop3Server::SetUidScheme(UidScheme scheme) {
    std::lock_guard lock(m_mutex);
    m_uidScheme = scheme;
}

void FakePop3Server::Expunge(int id) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_mailbox, [id](const MailEntry& entry) { return entry.id == id; });
}

void FakePop3Server::SetEntriesHook(EntriesHook hook) {
    std::lock_guard lock(m_mutex);
    m_entriesHook = std::move(hook);
}

void FakePop3Server::SetCommitHook(CommitHook hook) {
    std::lock_guard lock(m_mutex);
    m_commitHook = std::move(hook);
}

FakePop3Server::Lines FakePop3Server::Messages() const {
    std::lock_guard lock(m_mutex);
    Lines messages;
    for (const MailEntry& entry : m_mailbox) messages.push_back(entry.text);
    return messages;
}

void FakePop3Server::InjectFault(int connection, std::string command, Fault fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back({connection, std::move(command), fault});
}

void FakePop3Server::SetFaultHook(FaultHook hook) {
    std::lock_guard lock(m_mutex);
    m_faultHook = std::move(hook);
}

void FakePop3Server::SetConnectHook(ConnectHook hook) {
    std::lock_guard lock(m_mutex);
    m_connectHook = std::move(hook);
}

void FakePop3Server::SetReceiveBuffer(int bytes) {
    std::lock_guard lock(m_mutex);
    m_nReceiveBuffer = bytes;
}

void FakePop3Server::SetMisreplyHook(MisreplyHook hook) {
    std::lock_guard lock(m_mutex);
    m_misreplyHook = std::move(hook);
}

std::optional<FakePop3Server::Misreply> FakePop3Server::MisreplyFor(int connection,
                                                                    const std::string& command) {
    MisreplyHook hook;
    {
        std::lock_guard lock(m_mutex);
        // The hook is copied under the lock and called outside it, so it may call the server's own
        // methods, such as Expunge(), without deadlocking. It is fetched anew for each command, so
        // a new hook also reaches open conversations.
        hook = m_misreplyHook;
    }
    return hook ? hook(connection, command) : std::nullopt;
}

// Injected faults are tried in the order they were added, and the first match is used up. Only if
// none matches is the hook asked, outside the lock as in MisreplyFor().
FakePop3Server::Fault FakePop3Server::FaultFor(int connection, const std::string& command) {
    FaultHook hook;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if ((it->connection == -1 || it->connection == connection) &&
                StartsWithCommand(command, it->command)) {
                // Copied out first, because erasing the element invalidates the iterator.
                Fault fault = it->fault;
                m_faults.erase(it);
                return fault;
            }
        }
        hook = m_faultHook;
    }
    return hook ? hook(connection, command) : Fault::None;
}

FakePop3Server::Lines FakePop3Server::Received(int connection) const {
    std::lock_guard lock(m_mutex);
    if (connection < 0 || connection >= static_cast<int>(m_records.size())) return {};
    return m_records[connection].lines;
}

FakePop3Server::Lines FakePop3Server::Received() const {
    std::lock_guard lock(m_mutex);
    return m_allLines;
}

int FakePop3Server::ConnectionCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_records.size());
}

bool FakePop3Server::WaitForHangUp(int connection, int seconds) const {
    std::unique_lock lock(m_mutex);
    // The condition checks the range as well, so a test may wait for a connection that has not
    // been accepted yet. A hang-up that happened before the call returns true at once, and a
    // timeout returns false.
    return m_changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
        return connection >= 0 && connection < static_cast<int>(m_records.size()) &&
               m_records[connection].hungUp;
    });
}

FakePop3Server::Lines FakePop3Server::Errors() const {
    std::lock_guard lock(m_mutex);
    return m_errors;
}
