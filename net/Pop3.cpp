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

const char* SkipSpace(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Skips one word as "%s" would; nullptr when the text has no more words.
const char* SkipWord(const char* p) {
    p = SkipSpace(p);
    if (*p == '\0') return nullptr;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// Reads a decimal number as "%ld" would; nullptr when there is none.
const char* ScanLong(const char* p, long* value) {
    if (p == nullptr) return nullptr;
    char* end = nullptr;
    long number = std::strtol(p, &end, 10);
    if (end == p) return nullptr;
    *value = number;
    return end;
}

// Reads a decimal number as "%d" would, held within the range of int.
const char* ScanInt(const char* p, int* value) {
    long number = 0;
    const char* end = ScanLong(p, &number);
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
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

CPop3::CPop3() : m_pLineBuf(new char[kBufferSize]), m_pRecvBuf(new char[kBufferSize]) {
    m_pLineBuf[0] = '\0';
}

CPop3::~CPop3() {
    delete[] m_pLineBuf;
    delete[] m_pRecvBuf;
}

void CPop3::Connect(const char* host, int port, int timeout) {
    m_progress = Progress();
    OpenConnection(host, port, timeout);
    ReadPlainGreeting(host, port);
    m_progress.m_bGreeted = true;
}

void CPop3::Connect(const std::string& serverSetting, int timeout) {
    m_progress = Progress();
    CServerAddress address;
    if (!ParseServerAddress(serverSetting, address)) {
        throw CBlockingSocketException(
            Utf8ToSjis("CPop3::Connect()\n POPサーバーの指定が正しくありません: ") + serverSetting);
    }
    const char* host = address.m_strHost.c_str();
    switch (address.m_transport) {
        case CServerAddress::Transport::Plain:
            Connect(host, address.m_nPort, timeout);
            break;
        case CServerAddress::Transport::Implicit:
            OpenConnection(host, address.m_nPort, timeout);
            SecureConnection(address.m_strHost, false);
            CheckResponse("CPop3::Connect()");
            break;
        case CServerAddress::Transport::Stls:
            OpenConnection(host, address.m_nPort, timeout);
            ReadPlainGreeting(host, address.m_nPort);
            UpgradeWithStls(address.m_strHost);
            break;
    }
    m_progress.m_bGreeted = true;
}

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
    if (StartsLikeTlsRecord(
            std::string_view(m_pRecvBuf + m_nRecvStart, static_cast<size_t>(m_nRecvCount)))) {
        Close();
        std::string authority = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        throw CBlockingSocketException(
            Utf8ToSjis("CPop3::Connect()\n このポートはTLSで応答しました。pop3s://") + authority +
            ":" + std::to_string(port) + Utf8ToSjis(" を使ってください"));
    }
    CheckResponse("CPop3::Connect()");
}

void CPop3::UpgradeWithStls(const std::string& host) {
    CCapabilities plain;
    bool offered = Capa(&plain) && plain.Has("STLS");
    // What the server offers in the clear counts for nothing beyond STLS
    // (RFC 2595): it is asked again inside TLS.
    m_bCapabilitiesKnown = false;
    if (!offered) {
        Close();
        throw CBlockingSocketException(Utf8ToSjis(
            "CPop3::Connect()\n サーバーはSTLSに対応していません。TLSのポートなら pop3s://、"
            "信頼できるネットワークで暗号化なしなら pop3:// を付けずに指定してください"));
    }
    SendCommand("STLS\r\n");
    if (!ReadStatusLine()) {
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
    Capa(&secured);
}

void CPop3::SecureConnection(const std::string& host, bool afterStls) {
    try {
        StartTls(host, m_nRecvTimeout, afterStls);
    } catch (const CCancelledException&) {
        Discard();
        throw;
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

void CPop3::DropUnreadBytes() {
    m_nRecvCount = 0;
    m_nRecvStart = 0;
    m_strPending.clear();
    char scrap[4096];
    for (;;) {
        ssize_t received = ::recv(m_hSocket, scrap, sizeof scrap, MSG_DONTWAIT);
        if (received > 0 || (received < 0 && errno == EINTR)) continue;
        return;
    }
}

void CPop3::OpenConnection(const char* host, int port, int timeout) {
    m_nRecvTimeout = timeout;
    Abandon();
    m_bCapabilitiesKnown = false;
    if (port < 1 || port > 65535) throw CBlockingSocketException("Connect", EINVAL);
    ConnectTo(host, static_cast<unsigned short>(port), timeout);
}

void CPop3::Abandon() noexcept {
    Discard();
    m_nRecvCount = 0;
    m_nRecvStart = 0;
    m_strPending.clear();
}

void CPop3::Authenticate(const char* user, const char* password) {
    Authenticate(std::string(user), std::string(password));
}

void CPop3::Authenticate(const std::string& user, const std::string& password) {
    if (HasLineBreakOrNul(user) || HasLineBreakOrNul(password)) {
        m_progress.m_bRefused = true;
        throw CBlockingSocketException(
            Utf8ToSjis("CPop3::Authenticate()\n ユーザーIDまたはパスワードに送信できない文字"
                       "(改行など)が含まれています"));
    }
    SendCommand("USER " + user + "\r\n");
    CheckResponse("CPop3::Authenticate()");
    SendCommand("PASS " + password + "\r\n");
    CheckResponse("CPop3::Authenticate()");
    m_progress.m_bLoggedIn = true;
}

void CPop3::Stat(int* messageCount, long* mailboxOctets) {
    SendCommand("STAT\r\n");
    CheckResponse("CPop3::Stat()");
    const char* p = ScanInt(SkipWord(m_pLineBuf), messageCount);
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

bool CPop3::TryReadListReply(long* size) {
    if (!ReadStatusLine()) return false;
    ParseListReply(size);
    return true;
}

void CPop3::ParseListReply(long* size) const {
    long echoed = 0;
    const char* p = ScanLong(SkipWord(m_pLineBuf), &echoed);
    ScanLong(p, size);
}

void CPop3::ReadScanListing(int count, std::vector<int32_t>* sizes) {
    CheckResponse("CPop3::List()");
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
        if (complete) continue;
        const char* p = m_pLineBuf;
        char* end = nullptr;
        long number = std::strtol(p, &end, 10);
        long size = -1;
        if (end != p && *end == ' ') {
            const char* q = end + 1;
            size = std::strtol(q, &end, 10);
            if (end == q || (*end != '\r' && *end != '\n' && *end != ' ' && *end != '\0')) {
                size = -1;
            }
        }
        if (size < 0 || number < 1 || !std::isdigit(static_cast<unsigned char>(*p))) {
            BadScanListing(Utf8ToSjis("LISTの応答が正しくありません"), line);
        }
        const long expected = static_cast<long>(sizes->size()) + 1;
        if (number != expected) {
            BadScanListing(FormatSjisNumber("LISTの応答に %d番のメールがありません",
                                            static_cast<int>(expected)),
                           line);
        }
        sizes->push_back(static_cast<int32_t>(std::min<long>(size, INT32_MAX)));
        complete = static_cast<int>(sizes->size()) == count;
    }
}

void CPop3::BadScanListing(const std::string& problem, std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string text = "CPop3::List()\n " + problem + ": " + std::string(line);
    if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
    Abandon();
    throw CBlockingSocketException(text);
}

void CPop3::Top(int messageNumber, std::list<std::string>* headerLines, int* lineCount,
                std::string* body) {
    body->clear();
    SendCommand(TopCommand(messageNumber, *lineCount));
    ReadTopReply(headerLines, lineCount, body);
}

void CPop3::ReadTopReply(std::list<std::string>* headerLines, int* lineCount, std::string* body) {
    CheckResponse("CPop3::Top()");
    ReadTopLines(headerLines, lineCount, body);
}

bool CPop3::TryReadTopReply(std::list<std::string>* headerLines, int* lineCount,
                            std::string* body) {
    if (!ReadStatusLine()) return false;
    ReadTopLines(headerLines, lineCount, body);
    return true;
}

void CPop3::ReadTopLines(std::list<std::string>* headerLines, int* lineCount, std::string* body) {
    const int wanted = *lineCount;
    *lineCount = 0;
    bool inHeader = true;
    size_t headerBytes = 0;
    for (;;) {
        int length = ReadHeaderLine(m_pLineBuf, kBufferSize, m_nRecvTimeout);
        std::string_view line(m_pLineBuf, static_cast<size_t>(length));
        if (line.size() >= 1 && line[0] == '.' && (line.size() < 2 || line[1] != '.')) return;
        if (line.starts_with("..")) line.remove_prefix(1);  // the server's stuffing dot
        if (!inHeader) {
            if (*lineCount >= wanted) continue;
            body->append(line);
            ++*lineCount;
        } else if (line.starts_with("\r\n")) {
            inHeader = false;
        } else if (headerBytes + line.size() <= kMaxHeaderBytes) {
            headerLines->emplace_back(line);
            headerBytes += line.size();
        } else {
            headerBytes = kMaxHeaderBytes + 1;  // what follows a dropped line is dropped too
        }
    }
}

bool CPop3::Capa(CCapabilities* capabilities) {
    capabilities->Clear();
    SendCommand("CAPA\r\n");
    if (!ReadStatusLine()) return false;
    ReadMultiLine([capabilities](std::string_view line) { capabilities->Add(line); });
    m_capabilities = *capabilities;
    m_bCapabilitiesKnown = true;
    return true;
}

bool CPop3::Uidl(std::vector<UidlEntry>* entries) {
    SendCommand("UIDL\r\n");
    return ReadUidlReply(entries);
}

bool CPop3::ReadUidlReply(std::vector<UidlEntry>* entries) {
    entries->clear();
    if (!ReadStatusLine()) return false;
    ReadMultiLine([entries](std::string_view line) {
        std::string text(line);
        long number = 0;
        const char* p = ScanLong(text.c_str(), &number);
        if (p == nullptr || number < 1 || number > INT_MAX) return;
        p = SkipSpace(p);
        const char* end = SkipWord(p);
        if (end == nullptr) return;
        entries->push_back({static_cast<int>(number), std::string(p, end)});
    });
    return true;
}

const CCapabilities* CPop3::KnownCapabilities() const {
    return m_bCapabilitiesKnown ? &m_capabilities : nullptr;
}

void CPop3::Delete(int messageNumber) {
    SendCommand(DeleteCommand(messageNumber));
    ReadDeleteReply();
}

void CPop3::ReadDeleteReply() {
    CheckResponse("CPop3::Delete()");
    ++m_progress.m_nDeleted;
}

void CPop3::Quit() {
    m_progress.m_bQuitSent = true;
    SendCommand("QUIT\r\n");
    CheckResponse("CPop3::Quit()");
    Close();
}

bool CPop3::ReadStatusLine() {
    int length = ReadHeaderLine(m_pLineBuf, kBufferSize, m_nRecvTimeout);
    std::string_view line(m_pLineBuf, static_cast<size_t>(length));
    return !line.starts_with("-ERR") && line.find("+OK") != std::string_view::npos;
}

void CPop3::ReadMultiLine(const std::function<void(std::string_view line)>& onLine) {
    for (;;) {
        int length = ReadHeaderLine(m_pLineBuf, kBufferSize, m_nRecvTimeout);
        std::string_view line(m_pLineBuf, static_cast<size_t>(length));
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == ".") return;
        if (line.starts_with('.')) line.remove_prefix(1);
        onLine(line);
    }
}

void CPop3::CheckResponse(const char* checkText) {
    if (ReadStatusLine()) return;
    Close();
    m_progress.m_bRefused = true;
    throw CBlockingSocketException(
        CutSjis(std::string(checkText) + "\n " + m_pLineBuf, kMaxErrorText));
}

int CPop3::ReadHeaderLine(char* out, int size, int timeout) {
    char* start = m_pRecvBuf + m_nRecvStart;
    char* lineFeed = static_cast<char*>(std::memchr(start, '\n', m_nRecvCount));
    while (lineFeed == nullptr) {
        // The buffer holds part of one line: it moves to the front once a
        // receive, so that the receive gets all the free room.
        if (m_nRecvStart > 0) {
            std::memmove(m_pRecvBuf, start, m_nRecvCount);
            m_nRecvStart = 0;
            start = m_pRecvBuf;
        }
        char* fresh = start + m_nRecvCount;
        const int room = kBufferSize - m_nRecvCount;
        int received = m_strPending.empty()
                           ? Receive(fresh, room, timeout)
                           : ReceiveWhileSending(fresh, room, timeout, m_strPending);
        if (received <= 0) throw CBlockingSocketException("ReadHeaderLine");
        m_nRecvCount += received;
        lineFeed = static_cast<char*>(std::memchr(fresh, '\n', received));
    }
    int lineLength = static_cast<int>(lineFeed - start) + 1;
    int copied = size > 0 ? std::min(lineLength, size - 1) : 0;
    if (size > 0) {
        std::memcpy(out, start, copied);
        out[copied] = '\0';
    }
    m_nRecvCount -= lineLength;
    m_nRecvStart = (m_nRecvCount == 0) ? 0 : m_nRecvStart + lineLength;
    return copied;
}

std::string_view CPop3::Unread() const {
    return {m_pRecvBuf + m_nRecvStart, static_cast<size_t>(m_nRecvCount)};
}

void CPop3::Consume(size_t count) {
    const int taken = static_cast<int>(std::min(count, static_cast<size_t>(m_nRecvCount)));
    m_nRecvCount -= taken;
    m_nRecvStart = m_nRecvCount == 0 ? 0 : m_nRecvStart + taken;
}

void CPop3::ReceiveMore() {
    if (m_nRecvStart > 0) {
        std::memmove(m_pRecvBuf, m_pRecvBuf + m_nRecvStart, m_nRecvCount);
        m_nRecvStart = 0;
    }
    char* fresh = m_pRecvBuf + m_nRecvCount;
    const int room = kBufferSize - m_nRecvCount;
    const int received = m_strPending.empty()
                             ? Receive(fresh, room, m_nRecvTimeout)
                             : ReceiveWhileSending(fresh, room, m_nRecvTimeout, m_strPending);
    if (received <= 0) throw CBlockingSocketException("ReadHeaderLine");
    m_nRecvCount += received;
}

void CPop3::QueueCommand(const std::string& line) { m_strPending += line; }

void CPop3::SendCommand(const std::string& line) {
    if (!m_strPending.empty()) {
        QueueCommand(line);
        return;
    }
    // Over TLS a write may have to wait for the server first (a
    // renegotiation it asked for ends before data goes out again), so it
    // gets the reply time-out; plain, it is a writability poll.
    SendAll(line.data(), static_cast<int>(line.size()), IsTls() ? m_nRecvTimeout : 0);
}
