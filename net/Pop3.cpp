/*
 * Speaks the client's side of a POP3 conversation over one socket, in the clear or under TLS.
 * Connect opens the socket, reads the greeting and may start TLS; login, listing, fetching and
 * deleting follow, and Quit ends it. SendCommand writes at once while nothing is queued,
 * QueueCommand only appends to m_strPending, which goes out during a later receive, so replies
 * must be read in the order of their commands. Reply lines pass through ReadHeaderLine from
 * m_pRecvBuf into m_pLineBuf, where the next line overwrites them. A refusal throws after Close, a
 * reply outside the protocol throws after Abandon, and m_progress records how far things got.
 */
#include "net/Pop3.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "mail/CodePage.h"
#include "mail/HeaderText.h"
#include "net/ServerAddress.h"
#include "net/TlsSession.h"

namespace {

constexpr size_t kMaxErrorText = 1023;

// Stops at the terminating NUL too, since that is not a space. The cast matters: isspace is
// undefined for a negative char, which a CP932 byte can be.
const char* SkipSpace(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Skips one word as "%s" would; nullptr when the text has no more words.
const char* SkipWord(const char* p) {
    // From "+OK 3 1200" the result points at " 3 1200", just past the word, and the number
    // scanners skip the space themselves.
    p = SkipSpace(p);
    if (*p == '\0') return nullptr;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Reads a decimal number as "%ld" would; nullptr when there is none.
const char* ScanLong(const char* p, long* value) {
    // Passing nullptr through lets the scans be chained: a missing word or number early in a line
    // makes the later scans fail without a check between them.
    if (p == nullptr) return nullptr;
    char* end = nullptr;
    long number = std::strtol(p, &end, 10);
    // Nothing was converted, so *value keeps what the caller put there.
    if (end == p) return nullptr;
    *value = number;
    return end;
}

// Reads a decimal number as "%d" would, held within the range of int.
const char* ScanInt(const char* p, int* value) {
    long number = 0;
    const char* end = ScanLong(p, &number);
    // strtol stops at the limits of long and the clamp at those of int, so a count of 99999999999
    // becomes INT_MAX and fails a later range check instead of wrapping to a small number.
    if (end != nullptr) *value = static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
    return end;
}

// At most limit bytes of text, cut before a character rather than inside one.
std::string CutSjis(std::string text, size_t limit) {
    text.resize(SjisCutLength(text, limit));
    return text;
}

// A CP932 text from a UTF-8 format with one %d.
std::string FormatSjisNumber(const char* utf8Format, int number) {
    char text[256];
    std::snprintf(text, sizeof text, utf8Format, number);
    return Utf8ToSjis(text);
}

bool HasLineBreakOrNul(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; from a plain literal the view would end
    // before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

using Clock = std::chrono::steady_clock;

// A negative number of seconds means no deadline, expressed as the latest time the clock can hold.
Clock::time_point DeadlineIn(int seconds) {
    return seconds < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(seconds);
}

// A server's line for a box: without its line end, control bytes as \xHH.
std::string Shown(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::string shown;
    for (unsigned char c : line) {
        // Bytes from 0x80 up pass unchanged, because the server's text may be CP932; an ESC comes
        // out as the four characters \x1B.
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// The response code in brackets after "-ERR " (RFC 2449), upper-cased;
// empty when there is none.
std::string ResponseCode(std::string_view line) {
    // "-ERR [auth] no" loses "-ERR" and the space; the bracket closes at index 5, so the four
    // characters from index 1 are taken and "AUTH" is returned. A code without its closing
    // bracket, or longer than 63 characters, counts as none.
    line.remove_prefix(std::min<size_t>(line.size(), 4));
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.starts_with('[')) return {};
    const size_t end = line.find(']');
    if (end == std::string_view::npos || end > 64) return {};
    std::string code(line.substr(1, end - 1));
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return code;
}

// A unique-id of RFC 1939: 1 to 70 characters from 0x21 to 0x7E.
bool IsUniqueId(std::string_view id) {
    if (id.empty() || id.size() > 70) return false;
    for (unsigned char c : id) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

CPop3::CPop3() : m_pLineBuf(new char[kBufferSize]), m_pRecvBuf(new char[kBufferSize]) {
    // Makes the line buffer an empty C string, so that it can be read as one before the first
    // reply arrives.
    m_pLineBuf[0] = '\0';
}

CPop3::~CPop3() {
    delete[] m_pLineBuf;
    delete[] m_pRecvBuf;
}

// Stays in the clear: it neither asks for CAPA nor starts TLS, and it resets m_trust so that a pin
// from an earlier connection does not linger. m_bGreeted is set only when the greeting was
// accepted, because the steps before it throw on failure.
void CPop3::Connect(const char* host, int port, int timeout) {
    m_progress = Progress();
    m_trust = CTlsTrust();
    OpenConnection(host, port, timeout);
    ReadPlainGreeting(host, port);
    m_progress.m_bGreeted = true;
}

// The transport in the setting decides the order of things: implicit TLS shakes hands before the
// greeting, the other two read a plain greeting first and may then move to TLS with STLS.
// m_bGreeted comes last, so it also stands for a finished TLS handshake where one was started.
void CPop3::Connect(const std::string& serverSetting, int timeout) {
    m_progress = Progress();
    CServerAddress address;
    std::string problem;
    if (!ParseServerAddress(serverSetting, address, &problem)) {
        throw CBlockingSocketException(CutSjis(
            Utf8ToSjis("CPop3::Connect()\n ") +
                (problem.empty() ? Utf8ToSjis("POPサーバーの指定が正しくありません: ") + serverSetting
                                 : problem),
            kMaxErrorText));
    }
    // The setting is CP932, as typed; the file system's names are UTF-8.
    m_trust.m_strFingerprint = address.m_strFingerprint;
    m_trust.m_strCaFile = SjisToUtf8(address.m_strCaFile);
    const char* host = address.m_strHost.c_str();
    switch (address.m_transport) {
        case CServerAddress::Transport::Plain:
            OpenConnection(host, address.m_nPort, timeout);
            ReadPlainGreeting(host, address.m_nPort);
            if (address.HasTrustPin()) {
                // A pin says TLS is expected: no STLS, no conversation.
                UpgradeWithStls(address.m_strHost);
                break;
            }
            {
                // The bare form encrypts when it can: a server that lists
                // STLS gets it, and from then on nothing goes in the clear.
                CCapabilities offered;
                // A server that refuses CAPA or does not list STLS stays in the clear. Once STLS
                // has been tried there is no way back: a refusal or a failed handshake throws out
                // of Connect.
                if (Capa(&offered) && offered.Has("STLS")) StartStls(address.m_strHost);
            }
            break;
        case CServerAddress::Transport::Implicit:
            OpenConnection(host, address.m_nPort, timeout);
            SecureConnection(address.m_strHost, false);
            CheckResponse("CPop3::Connect()");
            m_strGreeting = Shown(m_pLineBuf);
            break;
        case CServerAddress::Transport::Stls:
            OpenConnection(host, address.m_nPort, timeout);
            ReadPlainGreeting(host, address.m_nPort);
            UpgradeWithStls(address.m_strHost);
            break;
    }
    m_progress.m_bGreeted = true;
}

// Receives the first bytes itself instead of leaving that to CheckResponse, so that silence and a
// TLS answer can each be told to the user as a wrong port. The bytes stay in m_pRecvBuf, and
// CheckResponse then reads the greeting from there.
void CPop3::ReadPlainGreeting(const std::string& host, int port) {
    if (m_nRecvCount == 0) {
        try {
            int received = Receive(m_pRecvBuf, kBufferSize, m_nRecvTimeout);
            if (received <= 0) throw CBlockingSocketException("ReadHeaderLine");
            m_nRecvCount = received;
        } catch (const CBlockingSocketException& e) {
            if (e.m_strOperation != "Receive timeout") throw;
            // A server of implicit TLS waits for the client's hello in silence.
            throw CBlockingSocketException(Utf8ToSjis(
                "CPop3::Connect()\n サーバーの挨拶が時間内にありません。TLSのポート(995など)なら "
                "pop3s:// を使ってください (Receive timeout)"));
        }
    }
    // This has to come before any line is read: a TLS record need not contain a line feed, and the
    // line reader would wait for one until the time-out.
    if (StartsLikeTlsRecord(
            std::string_view(m_pRecvBuf + m_nRecvStart, static_cast<size_t>(m_nRecvCount)))) {
        Close();
        // An IPv6 host contains colons, so it needs brackets to keep it apart from the port that
        // follows.
        std::string authority = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        throw CBlockingSocketException(
            Utf8ToSjis("CPop3::Connect()\n このポートはTLSで応答しました。pop3s://") + authority +
            ":" + std::to_string(port) + Utf8ToSjis(" を使ってください"));
    }
    CheckResponse("CPop3::Connect()");
    m_strGreeting = Shown(m_pLineBuf);
}

// The strict way to TLS: a server that refuses CAPA or does not list STLS ends the connection
// here, where the bare form of the setting would go on in the clear.
void CPop3::UpgradeWithStls(const std::string& host) {
    CCapabilities plain;
    bool offered = Capa(&plain) && plain.Has("STLS");
    if (!offered) {
        // The list just read belongs to a connection that is being given up, so KnownCapabilities
        // must return nullptr again.
        m_bCapabilitiesKnown = false;
        m_bCapabilitiesAsked = false;
        Close();
        throw CBlockingSocketException(Utf8ToSjis(
            "CPop3::Connect()\n サーバーはSTLSに対応していません。TLSのポートなら pop3s://、"
            "信頼できるネットワークで暗号化なしなら pop3:// を付けずに指定してください"));
    }
    StartStls(host);
}

void CPop3::StartStls(const std::string& host) {
    // What the server offers in the clear counts for nothing beyond STLS
    // (RFC 2595): it is asked again inside TLS.
    m_bCapabilitiesKnown = false;
    m_bCapabilitiesAsked = false;
    SendCommand("STLS\r\n");
    // ReadStatusLine instead of CheckResponse, so that the error can say it was STLS that was
    // refused. The line is copied into the text before the connection is closed.
    if (!ReadStatusLine("CPop3::Connect()")) {
        std::string text = Utf8ToSjis("CPop3::Connect()\n STLSを拒否されました: ") + m_pLineBuf;
        Close();
        throw CBlockingSocketException(CutSjis(text, kMaxErrorText));
    }
    // A TLS server says nothing before the client's hello: whatever came
    // after the reply was put there by the server or by someone in between,
    // and must not be read as replies of the protected conversation.
    DropUnreadBytes();
    SecureConnection(host, true);
    CCapabilities secured;
    // The result is not needed: if CAPA is refused here, the capabilities simply stay unknown and
    // the connection goes on. A malformed reply still throws.
    Capa(&secured);
}

// Runs the handshake and drops the socket with Discard on any exception, so that no later command
// can go out on a half-secured connection. The exceptions are rethrown by kind, which keeps a
// cancel, a TLS failure and a socket error distinguishable for the caller.
void CPop3::SecureConnection(const std::string& host, bool afterStls) {
    try {
        StartTls(host, m_nRecvTimeout, afterStls, m_trust);
        m_progress.m_bSecure = true;
    } catch (const CCancelledException&) {
        Discard();
        throw;
    } catch (const CTlsException& e) {
        Discard();
        throw CTlsException("CPop3::Connect()\n " + e.m_strOperation, e.Failure());
    } catch (const CBlockingSocketException& e) {
        // Nothing more goes to a server that could not be verified.
        Discard();
        throw CBlockingSocketException("CPop3::Connect()\n " + e.m_strOperation, e.m_nSocketError);
    } catch (...) {
        // A wait hook that gave up (a cancel) ends the half-done handshake too.
        Discard();
        throw;
    }
}

// Empties the three places where early bytes or commands can sit: the receive buffer, the queue of
// unsent commands and the kernel's socket buffer. It must run before the handshake starts, since
// afterwards it would swallow TLS records.
void CPop3::DropUnreadBytes() {
    m_nRecvCount = 0;
    m_nRecvStart = 0;
    m_strPending.clear();
    m_nAwaited = 0;
    char scrap[4096];
    for (;;) {
        // MSG_DONTWAIT ends the loop as soon as nothing is waiting. An interrupted call is
        // repeated; a closed socket or another error also ends it and is left for the handshake to
        // meet.
        ssize_t received = ::recv(m_hSocket, scrap, sizeof scrap, MSG_DONTWAIT);
        if (received > 0 || (received < 0 && errno == EINTR)) continue;
        return;
    }
}

void CPop3::OpenConnection(const char* host, int port, int timeout) {
    m_nRecvTimeout = timeout;
    // Must precede the next line, because Abandon sets m_nAwaited to 0 and the greeting has to be
    // counted as one awaited reply.
    Abandon();
    m_nAwaited = 1;  // the greeting
    m_bCapabilitiesKnown = false;
    m_bCapabilitiesAsked = false;
    m_strGreeting.clear();
    // Checked before the cast to unsigned short, which would turn 65536 into 0.
    if (port < 1 || port > 65535) throw CBlockingSocketException("Connect", EINVAL);
    ConnectTo(host, static_cast<unsigned short>(port), timeout);
}

// Besides the socket it drops the buffered input and the queued commands; left in place, they
// would be taken for part of the next conversation.
void CPop3::Abandon() noexcept {
    Discard();
    m_nRecvCount = 0;
    m_nRecvStart = 0;
    m_strPending.clear();
    m_nAwaited = 0;
}

void CPop3::Authenticate(const char* user, const char* password) {
    Authenticate(std::string(user), std::string(password));
}

// A line break inside a name or password would end the command early and make the server read the
// rest as another command. The check runs before BeginLogin, so nothing has been sent when it
// throws, yet m_bRefused is set as for a refusal by the server.
void CPop3::RefuseUnsendableLogin(const std::string& user, const std::string& password) {
    if (HasLineBreakOrNul(user) || HasLineBreakOrNul(password)) {
        m_progress.m_bRefused = true;
        throw CBlockingSocketException(
            Utf8ToSjis("CPop3::Authenticate()\n ユーザーIDまたはパスワードに送信できない文字"
                       "(改行など)が含まれています"));
    }
}

// Waits for the reply to USER, so the password is not sent when the server turns the name down.
void CPop3::Authenticate(const std::string& user, const std::string& password) {
    RefuseUnsendableLogin(user, password);
    BeginLogin("USER");
    SendCommand("USER " + user + "\r\n");
    CheckResponse("CPop3::Authenticate()");
    SendCommand("PASS " + password + "\r\n");
    CheckResponse("CPop3::Authenticate()");
    m_progress.m_bLoggedIn = true;
}

// Saves a round trip by queueing both commands; the first CheckResponse sends them while it waits.
// The two replies are read in the order of the commands, and if USER is refused, PASS may already
// be on its way.
void CPop3::AuthenticatePipelined(const std::string& user, const std::string& password) {
    RefuseUnsendableLogin(user, password);
    BeginLogin("USER");
    QueueCommand("USER " + user + "\r\n");
    QueueCommand("PASS " + password + "\r\n");
    CheckResponse("CPop3::Authenticate()");
    CheckResponse("CPop3::Authenticate()");
    m_progress.m_bLoggedIn = true;
}

void CPop3::Stat(int* messageCount, long* mailboxOctets) {
    SendCommand("STAT\r\n");
    ReadStatReply(messageCount, mailboxOctets);
}

void CPop3::ReadStatReply(int* messageCount, long* mailboxOctets) {
    CheckResponse("CPop3::Stat()");
    // Starts from the caller's value, so a reply without a number leaves the count as it was. For
    // "+OK 3 1200" the results are 3 and 1200.
    int count = *messageCount;
    const char* p = ScanInt(SkipWord(m_pLineBuf), &count);
    // An excessive count is rejected before it reaches *messageCount, so the caller never sees it.
    // A negative count is not checked here.
    if (p != nullptr && count > kMaxMessages) {
        Broken("CPop3::Stat()", m_pLineBuf);
    }
    *messageCount = count;
    ScanLong(p, mailboxOctets);
}

std::string CPop3::ListCommand(int messageNumber) {
    return "LIST " + std::to_string(messageNumber) + "\r\n";
}

std::string CPop3::TopCommand(int messageNumber, int lineCount) {
    return "TOP " + std::to_string(messageNumber) + " " + std::to_string(lineCount) + "\r\n";
}

std::string CPop3::DeleteCommand(int messageNumber) {
    return "DELE " + std::to_string(messageNumber) + "\r\n";
}

std::string CPop3::RetrCommand(int messageNumber) {
    return "RETR " + std::to_string(messageNumber) + "\r\n";
}

void CPop3::List(int messageNumber, long* size) {
    SendCommand(ListCommand(messageNumber));
    ReadListReply(size);
}

void CPop3::ReadListReply(long* size) {
    CheckResponse("CPop3::List()");
    ParseListReply(size);
}

// Differs from ReadListReply on -ERR: it returns false and leaves the connection open, so the
// conversation can go on with the next reply.
bool CPop3::TryReadListReply(long* size) {
    if (!ReadStatusLine("CPop3::List()")) return false;
    ParseListReply(size);
    return true;
}

// In "+OK 2 200" the 2 is read only to step over it and is not compared with the number asked for.
// Without a second number *size is unchanged.
void CPop3::ParseListReply(long* size) const {
    long echoed = 0;
    const char* p = ScanLong(SkipWord(m_pLineBuf), &echoed);
    ScanLong(p, size);
}

// Accepts only the numbers 1 to count, in order and without gaps. sizes must be empty on entry,
// because its length tells which number comes next and index n - 1 holds the size of message n.
void CPop3::ReadScanListing(int count, std::vector<int32_t>* sizes) {
    CheckResponse("CPop3::List()");
    // With no messages the listing is complete from the outset, and the first line must already be
    // the terminator.
    bool complete = count <= 0;
    for (;;) {
        int length = ReadHeaderLine(m_pLineBuf, kBufferSize, m_nRecvTimeout);
        std::string_view line(m_pLineBuf, static_cast<size_t>(length));
        if (line.starts_with('.') && !line.starts_with("..")) {
            if (!complete) {
                BadScanListing(FormatSjisNumber("LISTの応答に %d番のメールがありません",
                                                static_cast<int>(sizes->size()) + 1),
                               line);
            }
            return;
        }
        if (complete) {
            BadScanListing(FormatSjisNumber("LISTの応答がSTATの %d通より多くのメールを示しています",
                                            count),
                           line);
        }
        const char* p = m_pLineBuf;
        char* end = nullptr;
        long number = std::strtol(p, &end, 10);
        long size = -1;
        // Exactly one space must follow the number, and the size must end at a space or the line's
        // end: "1 120 x" is accepted, "1 120x" leaves size at -1 and is rejected below.
        if (end != p && *end == ' ') {
            const char* q = end + 1;
            size = std::strtol(q, &end, 10);
            if (end == q || (*end != '\r' && *end != '\n' && *end != ' ' && *end != '\0')) {
                size = -1;
            }
        }
        // strtol would also take leading spaces and a sign, so the digit test on the first
        // character turns away " 1 120" and "+1 120".
        if (size < 0 || number < 1 || !std::isdigit(static_cast<unsigned char>(*p))) {
            BadScanListing(Utf8ToSjis("LISTの応答が正しくありません"), line);
        }
        const long expected = static_cast<long>(sizes->size()) + 1;
        // One comparison catches gaps, repeats and disorder: with two sizes stored only number 3
        // is accepted.
        if (number != expected) {
            BadScanListing(FormatSjisNumber("LISTの応答に %d番のメールがありません",
                                            static_cast<int>(expected)),
                           line);
        }
        // A size beyond 2147483647 is stored as that value, so it cannot turn negative.
        sizes->push_back(static_cast<int32_t>(std::min<long>(size, INT32_MAX)));
        complete = static_cast<int>(sizes->size()) == count;
    }
}

void CPop3::BadScanListing(const std::string& problem, std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string text = "CPop3::List()\n " + problem + ": " + Shown(line);
    if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
    // The rest of the listing is unread, and later replies could not be told from it, so the
    // connection is given up.
    Abandon();
    m_progress.m_bBroken = true;
    throw CBlockingSocketException(text);
}

// *lineCount goes in as the number of body lines wanted and comes back as the number received.
// body is emptied here, whereas headerLines is only appended to.
void CPop3::Top(int messageNumber, std::list<std::string>* headerLines, int* lineCount,
                std::string* body, size_t maxBytes) {
    body->clear();
    SendCommand(TopCommand(messageNumber, *lineCount));
    ReadTopReply(headerLines, lineCount, body, maxBytes);
}

void CPop3::ReadTopReply(std::list<std::string>* headerLines, int* lineCount, std::string* body,
                         size_t maxBytes) {
    CheckResponse("CPop3::Top()");
    ReadTopLines(headerLines, lineCount, body, maxBytes);
}

bool CPop3::TryReadTopReply(std::list<std::string>* headerLines, int* lineCount,
                            std::string* body, size_t maxBytes) {
    if (!ReadStatusLine("CPop3::Top()")) return false;
    ReadTopLines(headerLines, lineCount, body, maxBytes);
    return true;
}

size_t CPop3::TopReplyBound(long messageSize) {
    // Dot-stuffing can double a message at the most; the header of a message
    // that LIST gave no size for, or gave too small, still fits the floor.
    const size_t floor = kMaxHeaderBytes + (1u << 20);
    // Without a size there is nothing to scale, so the overall limit applies. A message of 1,000
    // octets gets 2,000 bytes plus the floor, unless that exceeds the same limit.
    if (messageSize <= 0) return kMaxTopReplyBytes;
    const size_t bound = 2 * static_cast<size_t>(messageSize) + floor;
    return std::min(bound, kMaxTopReplyBytes);
}

void CPop3::ReadTopLines(std::list<std::string>* headerLines, int* lineCount, std::string* body,
                         size_t maxBytes) {
    // Saved first, because *lineCount turns into the counter of lines received on the next line.
    const int wanted = *lineCount;
    *lineCount = 0;
    m_nLinesCut = 0;
    bool inHeader = true;
    size_t headerBytes = 0;
    size_t replyBytes = 0;
    for (;;) {
        int length = ReadHeaderLine(m_pLineBuf, kMaxLineBytes - 1, m_nRecvTimeout);
        const bool cut = m_bLineCut;
        if (cut) {
            // Kept as its first bytes, with a line end as every line has.
            std::memcpy(m_pLineBuf + length, "\r\n", 3);
            length += 2;
        }
        std::string_view line(m_pLineBuf, static_cast<size_t>(length));
        // Content that begins with a dot arrives with a second one, so a single leading dot ends
        // the reply. The test comes before the stuffing dot is removed; the other way round, a
        // content line of one dot would end the reply.
        if (line.size() >= 1 && line[0] == '.' && (line.size() < 2 || line[1] != '.')) return;
        // Counts lines that are later dropped as well, so a server cannot keep the loop going with
        // surplus lines. A cut line counts with its shortened length.
        replyBytes += line.size();
        if (replyBytes > maxBytes) {
            Broken("CPop3::Top()",
                   Utf8ToSjis("TOPの応答が ") + std::to_string(maxBytes) + Utf8ToSjis(" バイトを超えました"));
        }
        if (line.starts_with("..")) line.remove_prefix(1);  // the server's stuffing dot
        if (!inHeader) {
            // Surplus lines are still read up to the terminator, or the next reply would start in
            // the middle of this one.
            if (*lineCount >= wanted) continue;
            body->append(line);
            ++*lineCount;
            m_nLinesCut += cut;
        } else if (line.starts_with("\r\n")) {
            // The blank line between header and body is stored in neither.
            inHeader = false;
        } else if (headerBytes + line.size() <= kMaxHeaderBytes) {
            headerLines->emplace_back(line);
            headerBytes += line.size();
            m_nLinesCut += cut;
        } else {
            headerBytes = kMaxHeaderBytes + 1;  // what follows a dropped line is dropped too
        }
    }
}

bool CPop3::Capa(CCapabilities* capabilities) {
    capabilities->Clear();
    // Set before sending, so it stays true when the server refuses CAPA and tells "asked and
    // refused" from "not asked yet".
    m_bCapabilitiesAsked = true;
    SendCommand("CAPA\r\n");
    return ReadCapaReply(capabilities);
}

bool CPop3::ReadCapaReply(CCapabilities* capabilities) {
    capabilities->Clear();
    if (!ReadStatusLine("CPop3::Capa()")) return false;
    ReadMultiLine([capabilities](std::string_view line) { capabilities->Add(line); },
                  kMaxCapaLines);
    // Stored only after the terminator has been read: a listing that breaks off throws before this
    // and does not replace what was known.
    m_capabilities = *capabilities;
    m_bCapabilitiesKnown = true;
    return true;
}

CPop3::UidlAnswer CPop3::Uidl(int count, std::vector<UidlEntry>* entries) {
    SendCommand("UIDL\r\n");
    return ReadUidlReply(count, entries);
}

// Has three outcomes: Refused for -ERR, Ids for a sound listing, and Broken for a faulty one that
// was still read to its end, so the connection stays usable. Numbers may come in any order, and a
// message missing from the listing is not reported.
CPop3::UidlAnswer CPop3::ReadUidlReply(int count, std::vector<UidlEntry>* entries) {
    entries->clear();
    m_strBrokenUidl.clear();
    if (!ReadStatusLine("CPop3::Uidl()")) return UidlAnswer::Refused;
    const int most = count > 0 ? count : kMaxMessages;
    std::vector<bool> seen;
    // The limit lies 1000 lines above the highest number allowed. With count 3, a fourth line must
    // be malformed, repeated or out of range and gives Broken; only the 1004th line costs the
    // connection.
    ReadMultiLine(
        [&](std::string_view line) {
            // After the first fault the remaining lines are still consumed but not looked at,
            // which also keeps the first message.
            if (!m_strBrokenUidl.empty()) return;
            auto broken = [&](const char* what) {
                m_strBrokenUidl = Utf8ToSjis(what) + ": " + Shown(line);
                entries->clear();
            };
            const size_t space = line.find(' ');
            const std::string_view digits = line.substr(0, space);
            const std::string_view id =
                space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
            long number = 0;
            // Nine digits at most, so the value fits a long even where that has 32 bits.
            const bool numeric = !digits.empty() && digits.size() <= 9 &&
                                 digits.find_first_not_of("0123456789") == std::string_view::npos;
            if (numeric) number = std::strtol(std::string(digits).c_str(), nullptr, 10);
            // A line without a space leaves id empty, which IsUniqueId rejects.
            if (!numeric || !IsUniqueId(id)) return broken("UIDLの行が正しくありません");
            if (number < 1 || number > most) return broken("UIDLの番号がメールの数を超えています");
            // Grows only as far as the numbers seen require, and the range check above keeps it to
            // most + 1 entries.
            if (seen.size() <= static_cast<size_t>(number)) seen.resize(number + 1, false);
            if (seen[number]) return broken("UIDLに同じ番号が二度あります");
            seen[number] = true;
            entries->push_back({static_cast<int>(number), std::string(id)});
        },
        most + 1000);
    return m_strBrokenUidl.empty() ? UidlAnswer::Ids : UidlAnswer::Broken;
}

// nullptr means that no CAPA reply is known, which is different from a server that listed nothing.
// The pointer refers to a member, so a later CAPA changes what it shows.
const CCapabilities* CPop3::KnownCapabilities() const {
    return m_bCapabilitiesKnown ? &m_capabilities : nullptr;
}

void CPop3::BeginLogin(const std::string& mechanism) {
    m_progress.m_strMechanism = mechanism;
    m_progress.m_strTokenError.clear();
}

void CPop3::SendLoginLine(const std::string& line) {
    if (HasLineBreakOrNul(line)) {
        m_progress.m_bRefused = true;
        throw CBlockingSocketException(
            Utf8ToSjis("CPop3::Authenticate()\n ユーザーIDまたはパスワードに送信できない文字"
                       "(改行など)が含まれています"));
    }
    SendCommand(line + "\r\n");
}

// Reads one step of an AUTH exchange. Unlike CheckResponse it returns a refusal instead of
// throwing, with the connection already closed and the line kept in m_strLoginLine, so that the
// caller can finish its own work before RefusedLogin throws.
CPop3::LoginReply CPop3::ReadLoginReply(std::string* data) {
    data->clear();
    const int length = ReadHeaderLine(m_pLineBuf, kMaxLineBytes, m_nRecvTimeout);
    if (m_nAwaited > 0) --m_nAwaited;
    std::string_view line(m_pLineBuf, static_cast<size_t>(length));
    // A shortened challenge must not be answered as if it were whole.
    if (m_bLineCut) Broken("CPop3::Authenticate()", Utf8ToSjis("ログインの応答の行が長すぎます"));
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("+OK")) return LoginReply::Ok;
    if (line.starts_with("-ERR")) {
        m_strLoginLine = std::string(line);
        Close();
        m_progress.m_bRefused = true;
        m_progress.m_strCode = ResponseCode(line);
        return LoginReply::Refused;
    }
    // "+" alone and "+ " both give an empty challenge, and "+ abc" gives "abc". "+OK" has been
    // handled above, so it cannot be mistaken for one.
    if (line == "+" || line.starts_with("+ ")) {
        line.remove_prefix(1);
        while (line.starts_with(' ')) line.remove_prefix(1);
        *data = std::string(line);
        return LoginReply::Challenge;
    }
    Broken("CPop3::Authenticate()", line);
}

void CPop3::RefusedLogin(const std::string& checkText) {
    throw CBlockingSocketException(CutSjis(checkText + "\n " + Shown(m_strLoginLine), kMaxErrorText));
}

void CPop3::BrokenLogin(const std::string& checkText, const std::string& what) {
    Broken(checkText, what);
}

void CPop3::Delete(int messageNumber) {
    SendCommand(DeleteCommand(messageNumber));
    ReadDeleteReply();
}

void CPop3::ReadDeleteReply() {
    CheckResponse("CPop3::Delete()");
    // Counts deletions the server has accepted; under POP3 they are carried out only when the
    // session ends with QUIT.
    ++m_progress.m_nDeleted;
}

void CPop3::Quit() {
    // Set before the send, because even if sending fails the server may have received the command
    // and carried out the deletions.
    m_progress.m_bQuitSent = true;
    SendCommand("QUIT\r\n");
    ReadQuitReply();
}

void CPop3::ReadQuitReply() {
    CheckResponse("CPop3::Quit()");
    Close();
}

// Gives true for +OK and false for -ERR, and throws through Broken on anything else. The line
// stays in m_pLineBuf for the caller to parse, until the next read.
bool CPop3::ReadStatusLine(const char* context) {
    int length = ReadHeaderLine(m_pLineBuf, kBufferSize, m_nRecvTimeout);
    if (m_nAwaited > 0) --m_nAwaited;
    std::string_view line(m_pLineBuf, static_cast<size_t>(length));
    if (line.starts_with("+OK")) return true;
    if (line.starts_with("-ERR")) return false;
    Broken(context, line);
}

// The view given to onLine points into m_pLineBuf, so it holds only during the call; onLine must
// copy what it keeps and must not read from the connection.
void CPop3::ReadMultiLine(const std::function<void(std::string_view line)>& onLine,
                          int maxLines) {
    for (int lines = 0;; ++lines) {
        int length = ReadHeaderLine(m_pLineBuf, kBufferSize, m_nRecvTimeout);
        std::string_view line(m_pLineBuf, static_cast<size_t>(length));
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == ".") return;
        // Tested after the terminator, so a reply of exactly maxLines lines is still accepted.
        if (lines >= maxLines) {
            Broken("CPop3", Utf8ToSjis("応答の行が多すぎます (") + std::to_string(maxLines) + ")");
        }
        if (line.starts_with('.')) line.remove_prefix(1);
        onLine(line);
    }
}

void CPop3::CheckResponse(const char* checkText) {
    if (ReadStatusLine(checkText)) return;
    // Copied out of the shared line buffer before the connection is closed, since both the code
    // and the error text are made from it afterwards.
    const std::string line = m_pLineBuf;
    Close();
    m_progress.m_bRefused = true;
    m_progress.m_strCode = ResponseCode(line);
    throw CBlockingSocketException(CutSjis(std::string(checkText) + "\n " + Shown(line), kMaxErrorText));
}

void CPop3::Broken(const std::string& what, std::string_view line) {
    // Built before Abandon, because line may be a view into the receive buffer that Abandon
    // resets.
    const std::string text =
        what + "\n " + Utf8ToSjis("サーバーの応答が正しくありません: ") + Shown(line);
    Abandon();
    m_progress.m_bBroken = true;
    // A reply that breaks the protocol is no refusal, so a caller can tell a failed conversation
    // from a server that said no.
    m_progress.m_bRefused = false;
    throw CBlockingSocketException(CutSjis(text, kMaxErrorText));
}

int CPop3::ReceiveMore(char* fresh, int room, Clock::time_point deadline) {
    // With commands queued it sends and receives together; sending them all first could leave both
    // sides waiting, each with full buffers. No bytes or an error is treated as the end of the
    // connection.
    int received = m_strPending.empty()
                       ? ReceiveBefore(fresh, room, deadline)
                       : ReceiveWhileSendingBefore(fresh, room, deadline, m_strPending);
    if (received <= 0) throw CBlockingSocketException("ReadHeaderLine");
    return received;
}

void CPop3::DropRestOfLine(Clock::time_point deadline) {
    for (;;) {
        m_nRecvStart = 0;
        m_nRecvCount = ReceiveMore(m_pRecvBuf, kBufferSize, deadline);
        if (char* lineFeed = static_cast<char*>(std::memchr(m_pRecvBuf, '\n', m_nRecvCount))) {
            // If 100 bytes arrive with the line feed at index 29, rest is 30: 70 bytes stay
            // unread, starting at index 30, and belong to the next line.
            const int rest = static_cast<int>(lineFeed - m_pRecvBuf) + 1;
            m_nRecvCount -= rest;
            m_nRecvStart = m_nRecvCount == 0 ? 0 : rest;
            return;
        }
    }
}

int CPop3::ReadHeaderLine(char* out, int size, int timeout) {
    // One deadline covers the whole line, so a server that sends a byte now and then cannot
    // stretch the wait.
    const Clock::time_point deadline = DeadlineIn(timeout);
    const int most = std::max(0, size - 1);
    m_bLineCut = false;
    char* start = m_pRecvBuf + m_nRecvStart;
    // Lines already buffered are handed out without a receive, so one receive can serve many
    // pipelined replies.
    char* lineFeed = static_cast<char*>(std::memchr(start, '\n', m_nRecvCount));
    while (lineFeed == nullptr) {
        // The buffer holds part of one line: it moves to the front once a
        // receive, so that the receive gets all the free room.
        if (m_nRecvStart > 0) {
            std::memmove(m_pRecvBuf, start, m_nRecvCount);
            m_nRecvStart = 0;
            start = m_pRecvBuf;
        }
        if (m_nRecvCount == kBufferSize) {
            // One line longer than the buffer: its first bytes, then the
            // rest read and dropped up to its end.
            m_bLineCut = true;
            const int kept = std::min(most, kBufferSize);
            if (size > 0) {
                std::memcpy(out, start, kept);
                out[kept] = '\0';
            }
            DropRestOfLine(deadline);
            return kept;
        }
        char* fresh = start + m_nRecvCount;
        const int received = ReceiveMore(fresh, kBufferSize - m_nRecvCount, deadline);
        m_nRecvCount += received;
        // Searches only the new bytes, as the earlier ones are known to hold no line feed.
        lineFeed = static_cast<char*>(std::memchr(fresh, '\n', received));
    }
    // The length includes the line feed. With size 5, "+OK\r\n" has five bytes but only four fit
    // beside the NUL: "+OK\r" is copied and m_bLineCut set, yet all five bytes are consumed below,
    // so the next read starts on a fresh line.
    const int lineLength = static_cast<int>(lineFeed - start) + 1;
    const int copied = std::min(lineLength, most);
    m_bLineCut = lineLength > most;
    if (size > 0) {
        std::memcpy(out, start, copied);
        out[copied] = '\0';
    }
    m_nRecvCount -= lineLength;
    m_nRecvStart = (m_nRecvCount == 0) ? 0 : m_nRecvStart + lineLength;
    return copied;
}

// The view lasts only until the next receive, which may move or overwrite the buffer.
std::string_view CPop3::Unread() const {
    return {m_pRecvBuf + m_nRecvStart, static_cast<size_t>(m_nRecvCount)};
}

// Takes no more than is there, and goes back to the front once the buffer is empty, which spares a
// later move.
void CPop3::Consume(size_t count) {
    const int taken = static_cast<int>(std::min(count, static_cast<size_t>(m_nRecvCount)));
    m_nRecvCount -= taken;
    m_nRecvStart = m_nRecvCount == 0 ? 0 : m_nRecvStart + taken;
}

// Adds to the unread bytes without looking for lines. The caller must have consumed something when
// the buffer is full, as there is no room left then.
void CPop3::ReceiveData() {
    if (m_nRecvStart > 0) {
        std::memmove(m_pRecvBuf, m_pRecvBuf + m_nRecvStart, m_nRecvCount);
        m_nRecvStart = 0;
    }
    m_nRecvCount += ReceiveMore(m_pRecvBuf + m_nRecvCount, kBufferSize - m_nRecvCount,
                                DeadlineIn(m_nRecvTimeout));
}

void CPop3::ExpectReply(const std::string& line) {
    // From here on the server may carry out the conversation's DELEs.
    if (line == "QUIT\r\n") m_progress.m_bQuitSent = true;
    // Over TLS the server cannot have a say before the handshake; in the
    // clear, bytes before any command they could answer are not a reply.
    if (!IsTls() && m_nAwaited == 0 && m_hSocket >= 0) {
        // Looks first at bytes already buffered, then at the socket. MSG_PEEK leaves the bytes in
        // the kernel, and MSG_DONTWAIT keeps the check from delaying the command.
        char peek[256];
        int waiting = m_nRecvCount;
        if (waiting == 0) {
            ssize_t got = ::recv(m_hSocket, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
            waiting = got > 0 ? static_cast<int>(got) : 0;
        }
        if (waiting > 0) {
            const std::string_view early =
                m_nRecvCount > 0 ? std::string_view(m_pRecvBuf + m_nRecvStart, m_nRecvCount)
                                 : std::string_view(peek, static_cast<size_t>(waiting));
            // The command's name only: never a password in a box.
            const std::string command = line.substr(0, line.find_first_of(" \r\n"));
            Broken("CPop3", Utf8ToSjis("コマンド ") + command +
                                Utf8ToSjis(" を送る前に届いたデータ: ") +
                                Shown(early.substr(0, 200)));
        }
    }
    ++m_nAwaited;
}

// Sends nothing itself: the line waits in m_strPending until a read has to receive more.
void CPop3::QueueCommand(const std::string& line) {
    ExpectReply(line);
    m_strPending += line;
}

void CPop3::SendCommand(const std::string& line) {
    // Sending directly would overtake the commands still queued, and the replies would then be
    // matched to the wrong ones. Such a command goes out with a later receive, not before this
    // returns.
    if (!m_strPending.empty()) {
        QueueCommand(line);
        return;
    }
    ExpectReply(line);
    // The reply time-out bounds the whole send, however slowly the server
    // reads (over TLS a write may also have to wait for it first).
    SendAll(line.data(), static_cast<int>(line.size()), m_nRecvTimeout);
}
