// The client side of POP3 (RFC 1939) as far as Spoolix needs it: USER and
// PASS, STAT, LIST n, TOP n m, DELE n and QUIT. Every command is one line
// sent at once; every reply must carry "+OK". Negative replies and transport
// failures alike are thrown as CBlockingSocketException.
//
// The socket is closed by Quit after its positive reply and by CheckResponse
// before it throws for a negative reply. A transport failure leaves it open;
// the next Connect closes it, and so does the destructor. Over TLS
// (pop3s://) the conversation is the same; a failed handshake or
// verification closes the socket.
#pragma once

#include <list>
#include <string>

#include "net/BlockingSocket.h"

class CPop3 : public CBlockingSocket {
public:
    static constexpr int kBufferSize = 102400;

    // How far the conversation got, so that a failure can be explained:
    // what the server may have done and what it cannot have. Connect
    // starts it afresh.
    struct Progress {
        bool m_bGreeted = false;   // the server's greeting was positive
        bool m_bLoggedIn = false;  // PASS was accepted
        int m_nDeleted = 0;        // DELE commands accepted
        bool m_bQuitSent = false;  // QUIT went out: the server may carry the DELEs out
        bool m_bRefused = false;   // the last failure was a refusal, not a lost connection
    };
    const Progress& GetProgress() const { return m_progress; }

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
    // dot-stuffed lines with both dots.
    void Top(int messageNumber, std::list<std::string>* headerLines, int* lineCount,
             std::string* body);
    // DELE n; the server removes the message only at QUIT.
    void Delete(int messageNumber);
    // QUIT, then closes the socket.
    void Quit();

    // Reads one reply line into m_pLineBuf. A line that begins with "-ERR",
    // or that holds no "+OK", closes the socket and throws
    // "<checkText>\n <line>" (cut to 1023 bytes).
    void CheckResponse(const char* checkText);
    // Hands out the next line from the receive buffer, receiving as needed:
    // its first size - 1 bytes, line feed included, terminated; the rest of
    // an over-long line is dropped. Returns the bytes stored. Throws
    // "ReadHeaderLine" when the connection closes before a line is complete
    // or when one line fills the whole buffer.
    int ReadHeaderLine(char* out, int size, int timeout);

    int m_nRecvTimeout = 120;  // seconds per wait for reply data
    char* m_pLineBuf;          // the reply line read last, zero-terminated
    char* m_pRecvBuf;          // received bytes not yet handed out as lines
    int m_nRecvCount = 0;      // valid bytes at the start of m_pRecvBuf

private:
    // Connect without the greeting: the socket made and connected.
    void OpenConnection(const char* host, int port, int timeout);
    Progress m_progress;

    // Sends one command line at once: plain, with a writability poll and no
    // waiting; over TLS within the reply time-out.
    void SendCommand(const std::string& line);
};
