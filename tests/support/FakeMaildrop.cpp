/*
 * Plays the server side of a POP3 conversation as plain text, with no socket: Execute takes one
 * command line and returns the complete reply. A successful PASS takes a snapshot of the mailbox
 * through the open callback, and the later commands work on that snapshot. A parallel list of
 * flags records deletions, so message numbers stay fixed for the whole conversation. Only QUIT
 * after a login hands the marked ids to the commit callback; a conversation that just breaks off
 * changes nothing.
 */
#include "support/FakeMaildrop.h"

#include <cctype>
#include <utility>

namespace {

FakeMaildrop::Reply Ok(const std::string& text = "") {
    return {text.empty() ? "+OK\r\n" : "+OK " + text + "\r\n"};
}

FakeMaildrop::Reply Err(const std::string& text) { return {"-ERR " + text + "\r\n"}; }

std::string Upper(std::string text) {
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A decimal number of at most nine digits, or -1.
long ParseNumber(const std::string& text) {
    // Nine digits at most keep the value below 2^31, so it fits even a 32-bit long. Signs and
    // spaces are rejected by the digit check below.
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = text.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        pos = end;
    }
    return words;
}

// The lines of a message without their line ends; CR LF and a bare LF both
// end a line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = (lf == std::string::npos) ? text.size() : lf;
        // The test end > pos keeps an empty line from looking at the character before it, which
        // for the first line would lie outside the text. For example "a\r\n\nb" gives "a", "" and
        // "b", and a final line end adds no extra empty line.
        size_t contentEnd = (end > pos && text[end - 1] == '\r') ? end - 1 : end;
        lines.push_back(text.substr(pos, contentEnd - pos));
        pos = (lf == std::string::npos) ? text.size() : lf + 1;
    }
    return lines;
}

// Doubles a leading dot, so that a message line "." goes out as ".." and the client does not take
// it for the end of the reply.
std::string Stuffed(const std::string& line) {
    return (!line.empty() && line[0] == '.' ? "." : "") + line + "\r\n";
}

}  // namespace

// Login calls open and QUIT calls commit without testing them, so both must hold a function; an
// empty one would throw.
FakeMaildrop::FakeMaildrop(std::string user, std::string password, Open open, Commit commit,
                           bool uidl, bool pipelining)
    : m_strUser(std::move(user)),
      m_strPassword(std::move(password)),
      m_open(std::move(open)),
      m_commit(std::move(commit)),
      m_bUidl(uidl),
      m_bPipelining(pipelining) {}

std::string FakeMaildrop::Greeting() { return "+OK fake POP3 server ready\r\n"; }

std::string FakeMaildrop::WireText(const std::string& text) {
    std::string wire;
    for (const std::string& line : SplitLines(text)) wire += line + "\r\n";
    return wire;
}

FakeMaildrop::Reply FakeMaildrop::Execute(const std::string& command) {
    size_t space = command.find(' ');
    std::string keyword = Upper(command.substr(0, space));
    // Everything after the first space is kept as it is, so a password may contain spaces.
    std::string argument = (space == std::string::npos) ? "" : command.substr(space + 1);
    // QUIT and CAPA are answered before the state is looked at, as both are valid before and after
    // login.
    if (keyword == "QUIT") return QuitReply();
    if (keyword == "CAPA") {
        return {std::string("+OK capability list follows\r\nTOP\r\nUSER\r\n") +
                (m_bUidl ? "UIDL\r\n" : "") + (m_bPipelining ? "PIPELINING\r\n" : "") + ".\r\n"};
    }
    return m_bLoggedIn ? Transaction(keyword, argument) : Authorization(keyword, argument);
}

FakeMaildrop::Reply FakeMaildrop::Authorization(const std::string& keyword,
                                                const std::string& argument) {
    if (keyword == "USER") {
        if (argument.empty()) return Err("USER needs a name");
        // Any name is accepted here; a wrong one shows only at PASS, with the same answer as a
        // wrong password.
        m_strGivenUser = argument;
        return Ok();
    }
    if (keyword == "PASS") {
        if (m_strGivenUser.empty()) return Err("USER first");
        bool accepted = m_strGivenUser == m_strUser && argument == m_strPassword;
        // Each PASS uses up the name, so after a failed login the client has to send USER again.
        m_strGivenUser.clear();
        if (!accepted) return Err("[AUTH] authentication failed");
        m_messages = m_open();
        // The flags must have the same length as m_messages, since both are read with the same
        // index.
        m_deleted.assign(m_messages.size(), false);
        m_bLoggedIn = true;
        return Ok("logged in");
    }
    return Err("not logged in");
}

FakeMaildrop::Reply FakeMaildrop::Transaction(const std::string& keyword,
                                              const std::string& argument) {
    if (keyword == "STAT") return StatReply();
    if (keyword == "LIST") return ListReply(argument);
    if (keyword == "TOP") return TopReply(argument);
    if (keyword == "RETR") return RetrReply(argument);
    if (keyword == "UIDL" && m_bUidl) return UidlReply(argument);
    if (keyword == "DELE") return DeleReply(argument);
    if (keyword == "NOOP") return Ok();
    if (keyword == "RSET") {
        m_deleted.assign(m_messages.size(), false);
        return Ok();
    }
    if (keyword == "USER" || keyword == "PASS") return Err("already logged in");
    return Err("unknown command");
}

// Turns a 1-based message number into an index: "3" gives 2. Text that is no number arrives as -1
// and fails the range check like 0 does.
int FakeMaildrop::Find(const std::string& text) const {
    long number = ParseNumber(text);
    if (number < 1 || number > static_cast<long>(m_messages.size())) return -1;
    if (m_deleted[number - 1]) return -1;
    return static_cast<int>(number - 1);
}

std::optional<FakeMaildrop::Reply> FakeMaildrop::Unavailable(const std::string& text,
                                                             int index) const {
    // This check has to come first, because the next line uses index to read m_messages.
    if (index < 0) return Err("no such message");
    if (m_gone && m_gone(m_messages[index].id)) return Err("Message " + text + " expunged.");
    return std::nullopt;
}

FakeMaildrop::Reply FakeMaildrop::StatReply() const {
    size_t count = 0;
    size_t octets = 0;
    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (m_deleted[i]) continue;
        ++count;
        // Sizes count CR LF line ends but not the dots added by stuffing: "a\nb" counts as 6
        // octets.
        octets += WireText(m_messages[i].text).size();
    }
    return Ok(std::to_string(count) + " " + std::to_string(octets));
}

FakeMaildrop::Reply FakeMaildrop::ListReply(const std::string& argument) const {
    if (!argument.empty()) {
        int index = Find(argument);
        if (auto reply = Unavailable(argument, index)) return *reply;
        return Ok(argument + " " + std::to_string(WireText(m_messages[index].text).size()));
    }
    std::string text = "+OK scan listing follows\r\n";
    for (size_t i = 0; i < m_messages.size(); ++i) {
        // Skipped messages leave gaps in the numbering: with the second of three deleted, the list
        // shows 1 and 3.
        if (m_deleted[i]) continue;
        text += std::to_string(i + 1) + " " + std::to_string(WireText(m_messages[i].text).size()) +
                "\r\n";
    }
    return {text + ".\r\n"};
}

FakeMaildrop::Reply FakeMaildrop::TopReply(const std::string& argument) const {
    std::vector<std::string> words = SplitWords(argument);
    if (words.size() != 2) return Err("TOP needs a message and a line count");
    int index = Find(words[0]);
    long wanted = ParseNumber(words[1]);
    if (auto reply = Unavailable(words[0], index)) return *reply;
    if (wanted < 0) return Err("bad line count");
    std::string text = "+OK\r\n";
    bool inHeader = true;
    long bodyLines = 0;
    for (const std::string& line : SplitLines(m_messages[index].text)) {
        // The empty line after the header is tested while inHeader is still true, so it is sent
        // but not counted. With "TOP 1 0" the header and that empty line go out; with "TOP 1 2"
        // the third body line finds bodyLines at 2 and ends the loop.
        if (!inHeader && bodyLines++ >= wanted) break;
        if (inHeader && line.empty()) inHeader = false;
        text += Stuffed(line);
    }
    return {text + ".\r\n"};
}

FakeMaildrop::Reply FakeMaildrop::RetrReply(const std::string& argument) const {
    int index = Find(argument);
    if (auto reply = Unavailable(argument, index)) return *reply;
    std::string text = "+OK message follows\r\n";
    for (const std::string& line : SplitLines(m_messages[index].text)) text += Stuffed(line);
    return {text + ".\r\n"};
}

FakeMaildrop::Reply FakeMaildrop::UidlReply(const std::string& argument) const {
    if (!argument.empty()) {
        int index = Find(argument);
        if (index < 0) return Err("no such message");
        return Ok(argument + " " + m_messages[index].uid);
    }
    std::string text = "+OK unique-id listing follows\r\n";
    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (m_deleted[i]) continue;
        text += std::to_string(i + 1) + " " + m_messages[i].uid + "\r\n";
    }
    return {text + ".\r\n"};
}

FakeMaildrop::Reply FakeMaildrop::DeleReply(const std::string& argument) {
    int index = Find(argument);
    if (auto reply = Unavailable(argument, index)) return *reply;
    // Only marks the message; RSET can still undo it. A second DELE of the same number gets "no
    // such message", because Find passes over marked ones.
    m_deleted[index] = true;
    return Ok("message " + argument + " deleted");
}

FakeMaildrop::Reply FakeMaildrop::QuitReply() {
    if (m_bLoggedIn) {
        std::vector<int> ids;
        for (size_t i = 0; i < m_messages.size(); ++i) {
            if (m_deleted[i]) ids.push_back(m_messages[i].id);
        }
        // Called even when nothing was marked, then with an empty list. It gets the ids from the
        // mailbox, not the message numbers of this conversation.
        m_commit(ids);
    }
    return {"+OK bye\r\n", true};
}
