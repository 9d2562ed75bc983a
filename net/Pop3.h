// The client side of POP3 (RFC 1939) as far as Spoolix needs it: USER and
// PASS, STAT, LIST n, TOP n m, DELE n and QUIT. Every command is one line
// sent at once; every reply must carry "+OK". Negative replies and transport
// failures alike are thrown as CBlockingSocketException.
//
// The socket is closed by Quit after its positive reply and by CheckResponse
// before it throws for a negative reply. A transport failure leaves it open;
// Abandon, the next Connect and the destructor close it. Over TLS
// (pop3s://) the conversation is the same; a failed handshake or
// verification closes the socket.
//
// Commands can also be pipelined (RFC 2449 PIPELINING): QueueCommand puts a
// command behind those not yet sent, and the Read...Reply operations read
// the replies in order; while a reply is awaited, queued commands go out as
// the socket takes them.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "net/BlockingSocket.h"
#include "net/Capabilities.h"

class CPop3 : public CBlockingSocket {
public:
    static constexpr int kBufferSize = 102400;

    // Allocates both buffers once; they serve every line of every
    // conversation of this object. When they cannot be had, std::bad_alloc
    // leaves the constructor.
    CPop3();
    ~CPop3();

    // Connects to host and port and reads the greeting. The reply time-out
    // of the conversation becomes timeout seconds. A socket left open by a
    // failed conversation is closed first, and bytes still buffered from it
    // are dropped. The name is looked up before the socket is made, so that
    // the socket gets the family of the address found. A port outside 1 to
    // 65535 gives "Connect" with EINVAL.
    void Connect(const char* host, int port, int timeout);
    // Connects to the server named by a server setting (see
    // ParseServerAddress); a setting that does not parse is refused. For
    // pop3:// the conversation is Connect(host, port, timeout)'s. For
    // pop3s:// the TLS handshake, with the certificate verified for the host
    // of the setting, must succeed within timeout seconds before the
    // greeting is read; when it fails, the socket is closed and
    // "CPop3::Connect()\n TLS: <reason>" thrown, before anything is sent.
    void Connect(const std::string& serverSetting, int timeout);
    // USER, then PASS after a positive reply. A user ID or password holding
    // CR, LF or NUL is refused before anything is sent.
    void Authenticate(const char* user, const char* password);
    void Authenticate(const std::string& user, const std::string& password);
    // STAT: the message count and the mailbox size. A field missing from the
    // reply leaves its output, and every output after it, unchanged.
    void Stat(int* messageCount, long* mailboxOctets);
    // LIST n: the size of message n, unchanged when the reply has none.
    void List(int messageNumber, long* size);
    // TOP n m with m = *lineCount: appends the header lines (each still with
    // its line end) to headerLines, puts the body lines as received into body
    // and their number into *lineCount. Lines are kept exactly as received,
    // dot-stuffed lines with both dots. At most m body lines and
    // kMaxHeaderBytes of header lines are kept; the rest of the reply is read
    // up to its end and dropped, whatever the server sends.
    void Top(int messageNumber, std::list<std::string>* headerLines, int* lineCount,
             std::string* body);
    static constexpr size_t kMaxHeaderBytes = 1 << 20;
    // CAPA: fills capabilities from the server's list and returns true; a
    // negative reply leaves capabilities empty, the socket open, and returns
    // false (a server of RFC 1939 alone does not know the command).
    bool Capa(CCapabilities* capabilities);
    // DELE n; the server removes the message only at QUIT.
    void Delete(int messageNumber);
    // QUIT, then closes the socket.
    void Quit();
    // Closes the connection at once, without a command; what is buffered or
    // queued is dropped. Never fails.
    void Abandon() noexcept;

    // The commands as text ("LIST 3\r\n"), and the readers of their replies,
    // for pipelined conversations. A reader reads one reply as the command
    // of the same name does.
    static std::string ListCommand(int messageNumber);
    static std::string TopCommand(int messageNumber, int lineCount);
    static std::string DeleteCommand(int messageNumber);
    void ReadListReply(long* size);
    // *lineCount: in, the body lines asked for; out, the lines kept.
    void ReadTopReply(std::list<std::string>* headerLines, int* lineCount, std::string* body);
    void ReadDeleteReply();
    // The reply to LIST without an argument: one "number size" line for each
    // of the count messages, numbers 1 to count in order, into sizes. Lines
    // after the count-th are read and dropped. A line that is not "number
    // size", or a number out of its place (a message left out, or the list
    // ending early), closes the socket and throws "CPop3::List()\n <what is
    // wrong>: <the line>".
    void ReadScanListing(int count, std::vector<int32_t>* sizes);
    // Puts a command line behind the commands not yet sent; it goes out
    // while the next reply is awaited.
    void QueueCommand(const std::string& line);

    // Reads one reply line into m_pLineBuf. A line that begins with "-ERR",
    // or that holds no "+OK", closes the socket and throws
    // "<checkText>\n <line>" (cut to 1023 bytes).
    void CheckResponse(const char* checkText);
    // Reads one reply line into m_pLineBuf; true when it is positive (the
    // same rule as CheckResponse). A negative reply leaves the socket open.
    bool ReadStatusLine();
    // Reads the body of a multi-line reply up to its terminating "." line
    // and hands each line to onLine, without its line end and with the
    // stuffing dot of a line that began with ".." removed. Throws
    // "ReadHeaderLine" as ReadHeaderLine does.
    void ReadMultiLine(const std::function<void(std::string_view line)>& onLine);
    // Hands out the next line from the receive buffer, receiving as needed:
    // its first size - 1 bytes, line feed included, terminated; the rest of
    // an over-long line is dropped. Returns the bytes stored. Throws
    // "ReadHeaderLine" when the connection closes before a line is complete
    // or when one line fills the whole buffer.
    int ReadHeaderLine(char* out, int size, int timeout);

    int m_nRecvTimeout = 120;  // seconds per wait for reply data
    char* m_pLineBuf;          // the reply line read last, zero-terminated
    char* m_pRecvBuf;          // received bytes not yet handed out as lines
    int m_nRecvCount = 0;      // valid bytes, from m_nRecvStart on
    int m_nRecvStart = 0;      // where the valid bytes of m_pRecvBuf begin

private:
    // Connect without the greeting: the socket made and connected.
    void OpenConnection(const char* host, int port, int timeout);
    // Sends one command line at once: plain, with a writability poll and no
    // waiting; over TLS within the reply time-out. Behind queued commands it
    // is queued too, so that the order on the wire stays.
    void SendCommand(const std::string& line);
    // Closes the socket and throws "CPop3::List()\n <problem>: <line>".
    [[noreturn]] void BadScanListing(const std::string& problem, std::string_view line);

    std::string m_strPending;  // queued command lines not yet sent
};
