// The client side of POP3 (RFC 1939) as far as Spoolix needs it: USER and
// PASS, STAT, LIST n, TOP n m, UIDL, DELE n and QUIT, and the command of RETR n,
// whose data net/MultiLineStream reads. Every command is one line sent at
// once; a reply is positive when it begins with "+OK" and negative when it
// begins with "-ERR"; anything else is a broken answer. Negative replies,
// broken answers and transport failures alike are thrown as
// CBlockingSocketException.
//
// Everything the server sends is bounded: a line keeps at most
// kMaxLineBytes (the rest of a longer line is read and dropped), each line of
// a reply must be complete within the reply time-out, every send is done
// within it, and every multi-line reply has a most number of lines or bytes
// beyond which it is a broken answer. On a plain connection, bytes that come
// before the command they would answer went out are a broken answer too.
//
// The socket is closed by Quit after its positive reply and by CheckResponse
// before it throws for a negative reply. A transport failure leaves it open;
// Abandon, the next Connect and the destructor close it. Over TLS
// (pop3:// with STLS, pop3s://) the conversation is the same; a failed
// handshake or verification closes the socket.
//
// Commands can also be pipelined (RFC 2449 PIPELINING): QueueCommand puts a
// command behind those not yet sent, and the Read...Reply operations read
// the replies in order; while a reply is awaited, queued commands go out as
// the socket takes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "net/BlockingSocket.h"
#include "net/Capabilities.h"
#include "net/TlsTrust.h"

class CPop3 : public CBlockingSocket {
public:
    static constexpr int kBufferSize = 102400;
    // The most bytes kept of one line of a reply, its line end included; a
    // longer line is kept as its first kMaxLineBytes - 2 bytes and CR LF.
    static constexpr int kMaxLineBytes = 4096;
    // The most messages a mailbox may have (STAT): beyond it the answer is
    // taken for broken, so that no list the count bounds can grow without end.
    static constexpr int kMaxMessages = 2000000;
    // The most bytes of one TOP reply, and the most lines of a CAPA reply.
    static constexpr size_t kMaxTopReplyBytes = size_t(1) << 30;
    static constexpr int kMaxCapaLines = 100000;

    // How far the conversation got, so that a failure can be explained:
    // what the server may have done and what it cannot have. Connect
    // starts it afresh.
    struct Progress {
        bool m_bGreeted = false;   // the server's greeting was positive
        bool m_bLoggedIn = false;  // PASS was accepted
        int m_nDeleted = 0;        // DELE commands accepted
        bool m_bQuitSent = false;  // QUIT went out: the server may carry the DELEs out
        bool m_bRefused = false;   // the last failure was a refusal, not a lost connection
        bool m_bBroken = false;    // the last failure was a broken answer
        bool m_bSecure = false;    // the conversation runs over TLS
        // The login mechanism used or being tried ("USER", "APOP",
        // "SCRAM-SHA-256", "XOAUTH2", ...); empty before the login.
        std::string m_strMechanism;
        // What the server said of a refused OAuth2 token (the status and
        // scope of its error, RFC 7628), empty otherwise.
        std::string m_strTokenError;
        // The response code of the last negative reply ("IN-USE", "AUTH",
        // "SYS/TEMP", ...: RFC 2449, RFC 3206), empty when it had none.
        std::string m_strCode;
    };
    const Progress& GetProgress() const { return m_progress; }
    // Starts the progress afresh, as Connect does, for a conversation that
    // has work to do before it connects.
    void ForgetProgress() { m_progress = Progress(); }

    // Allocates both buffers once; they serve every line of every
    // conversation of this object. When they cannot be had, std::bad_alloc
    // leaves the constructor.
    CPop3();
    ~CPop3();

    // Connects to host and port and reads the greeting, in the clear. The
    // reply time-out of the conversation becomes timeout seconds. A socket
    // left open by a failed conversation is closed first, and bytes still
    // buffered from it are dropped. The name is looked up before the socket
    // is made, so that the socket gets the family of the address found. A
    // port outside 1 to 65535 gives "Connect" with EINVAL. A server whose
    // first bytes are a TLS record is told to be reached by pop3s://, and
    // one that does not greet within the time-out gets the same hint, since
    // a server of implicit TLS waits in silence for the client.
    void Connect(const char* host, int port, int timeout);
    // Connects to the server named by a server setting (see
    // ParseServerAddress); a setting that does not parse is refused.
    //   host[:port]: Connect(host, port, timeout), then CAPA: when the
    //     server lists STLS the connection is upgraded as for pop3:// and
    //     never goes on in the clear after that, also when the handshake or
    //     the verification fails; otherwise it goes on in the clear with the
    //     list as KnownCapabilities (also when CAPA was refused:
    //     CapabilitiesAsked). With a trust pin (?fingerprint=, ?ca=) STLS is
    //     required, as for pop3://.
    //   pop3s://: the TLS handshake, with the certificate verified for the
    //     host of the setting, must succeed within timeout seconds before
    //     the greeting is read.
    //   pop3://: after the greeting in the clear, CAPA; a server that does
    //     not list STLS, or refuses STLS, is left before anything else is
    //     sent. After "+OK" to STLS every byte already received is dropped,
    //     then the handshake and checks of pop3s:// follow and CAPA is asked
    //     again inside TLS (KnownCapabilities).
    // The pins of the setting replace the system's trust store for the
    // handshake (see CTlsTrust).
    // A failed handshake closes the socket and throws CTlsException
    // "CPop3::Connect()\n TLS: <reason>"; nothing has been sent inside TLS
    // then, and neither the user ID nor the password in any case.
    void Connect(const std::string& serverSetting, int timeout);
    // USER, then PASS after a positive reply. A user ID or password holding
    // CR, LF or NUL is refused before anything is sent.
    void Authenticate(const char* user, const char* password);
    void Authenticate(const std::string& user, const std::string& password);
    // USER and PASS in one write, for a server that offers PIPELINING
    // before the login (RFC 2449): the replies are read in order, and a
    // negative one ends the conversation as Authenticate's does, with the
    // same text. The user ID and password are refused as by Authenticate.
    void AuthenticatePipelined(const std::string& user, const std::string& password);
    // STAT: the message count and the mailbox size. A field missing from the
    // reply leaves its output, and every output after it, unchanged.
    void Stat(int* messageCount, long* mailboxOctets);
    // The reply to a STAT sent before (pipelined), read as Stat reads it.
    void ReadStatReply(int* messageCount, long* mailboxOctets);
    // LIST n: the size of message n, unchanged when the reply has none.
    void List(int messageNumber, long* size);
    // TOP n m with m = *lineCount: appends the header lines (each still with
    // its line end) to headerLines, puts the body lines as received into body
    // and their number into *lineCount. Lines are the message's own: the dot
    // the server put before a line that begins with a dot is removed. At
    // most m body lines and kMaxHeaderBytes of header lines are kept; the
    // rest of the reply is read up to its end and dropped, whatever the
    // server sends.
    // A line of the reply longer than kMaxLineBytes is kept as its first
    // bytes and CR LF (LinesCutInLastReply counts them); a reply longer than
    // maxBytes is a broken answer.
    void Top(int messageNumber, std::list<std::string>* headerLines, int* lineCount,
             std::string* body, size_t maxBytes = kMaxTopReplyBytes);
    static constexpr size_t kMaxHeaderBytes = 1 << 20;
    // The most bytes a TOP reply of a message of messageSize octets (LIST)
    // may take; kMaxTopReplyBytes when the size is not known.
    static size_t TopReplyBound(long messageSize);
    // CAPA: fills capabilities from the server's list, keeps a copy as the
    // conversation's known capabilities and returns true; a negative reply
    // leaves capabilities empty, the known ones as they were, the socket
    // open, and returns false (a server of RFC 1939 alone does not know the
    // command).
    bool Capa(CCapabilities* capabilities);
    // The reply to a CAPA sent before (pipelined), read as Capa reads it.
    bool ReadCapaReply(CCapabilities* capabilities);
    // One line of a UIDL answer: a message number and its unique-id.
    struct UidlEntry {
        int number;
        std::string id;
    };
    enum class UidlAnswer {
        Ids,      // entries holds the answer
        Refused,  // -ERR: the server has no ids (UIDL is optional in RFC 1939)
        Broken,   // the answer breaks RFC 1939; BrokenUidl() says how
    };
    // UIDL without argument: fills entries with the server's numbers and
    // unique-ids in the order sent. count: the messages STAT gave (0 when
    // not asked; then up to kMaxMessages). Every line must be "number id"
    // with a number from 1 to count, each once, and an id of 1 to 70
    // characters from 0x21 to 0x7E, and there are at most count lines;
    // otherwise the answer is read to its end (at most count + 1000 lines,
    // beyond which it is thrown as a broken answer), entries is left empty
    // and the result is Broken. A refusal and a broken answer leave the
    // socket open: the conversation can go on without ids.
    UidlAnswer Uidl(int count, std::vector<UidlEntry>* entries);
    // The reply to a UIDL sent before (pipelined), read as Uidl reads it.
    UidlAnswer ReadUidlReply(int count, std::vector<UidlEntry>* entries);
    // What was wrong with the last broken UIDL answer, with the server's line.
    const std::string& BrokenUidl() const { return m_strBrokenUidl; }
    // Lines of the last TOP reply that were longer than kMaxLineBytes and
    // are kept cut.
    int LinesCutInLastReply() const { return m_nLinesCut; }
    // The capabilities the server listed last on this connection: for
    // pop3:// those read inside TLS before login (the list of the clear
    // part is forgotten at STLS), later those of any Capa call. nullptr when
    // none were read since the last Connect (plain and pop3s:// connections
    // do not ask, and a server may refuse CAPA).
    const CCapabilities* KnownCapabilities() const;
    // CAPA was asked on this connection since Connect (or since STLS),
    // answered or refused.
    bool CapabilitiesAsked() const { return m_bCapabilitiesAsked; }
    // The greeting line of the connection, without its line end.
    const std::string& Greeting() const { return m_strGreeting; }

    // The login mechanisms' side of the conversation (RFC 5034 AUTH, APOP).
    // The mechanism being tried, for the progress and the failure boxes.
    void BeginLogin(const std::string& mechanism);
    // The login succeeded.
    void EndLogin() { m_progress.m_bLoggedIn = true; }
    // What a refused OAuth2 token was refused for (the progress).
    void NoteTokenError(std::string error) { m_progress.m_strTokenError = std::move(error); }
    // Sends one line of the login (a command or a client response, without
    // its line end; a line holding CR, LF or NUL is refused before anything
    // is sent).
    void SendLoginLine(const std::string& line);
    enum class LoginReply {
        Ok,         // "+OK": logged in
        Refused,    // "-ERR": the socket is closed, the response code kept
        Challenge,  // "+ <base64>" (or "+" alone): *data holds the base64 text
    };
    // Reads the server's answer to a login line. A negative reply closes the
    // socket and keeps its line for the exception RefusedLogin throws; a
    // line that is neither is a broken answer, and so is one longer than
    // kMaxLineBytes.
    LoginReply ReadLoginReply(std::string* data);
    // Throws the refusal of the last ReadLoginReply: "<checkText>\n <line>".
    [[noreturn]] void RefusedLogin(const std::string& checkText);
    // Closes the socket and throws a broken answer of the login:
    // "<checkText>\n サーバーの応答が正しくありません: <what>".
    [[noreturn]] void BrokenLogin(const std::string& checkText, const std::string& what);
    // DELE n; the server removes the message only at QUIT.
    void Delete(int messageNumber);
    // QUIT, then closes the socket.
    void Quit();
    // The reply to a QUIT sent before (pipelined), read as Quit reads it;
    // then the socket is closed. A QUIT that goes out in any way counts as
    // sent (Progress::m_bQuitSent).
    void ReadQuitReply();
    // Closes the connection at once, without a command; what is buffered or
    // queued is dropped. Never fails.
    void Abandon() noexcept;

    // The commands as text ("LIST 3\r\n"), and the readers of their replies,
    // for pipelined conversations. A reader reads one reply as the command
    // of the same name does.
    static std::string ListCommand(int messageNumber);
    static std::string TopCommand(int messageNumber, int lineCount);
    static std::string DeleteCommand(int messageNumber);
    static std::string RetrCommand(int messageNumber);
    void ReadListReply(long* size);
    // *lineCount: in, the body lines asked for; out, the lines kept.
    void ReadTopReply(std::list<std::string>* headerLines, int* lineCount, std::string* body,
                      size_t maxBytes = kMaxTopReplyBytes);
    void ReadDeleteReply();
    // As ReadListReply and ReadTopReply, except that a negative reply is an
    // answer rather than a failure: false, with the socket left open and the
    // outputs unchanged. Servers answer so for a message that another
    // client removed meanwhile ("-ERR Message 2 expunged.").
    bool TryReadListReply(long* size);
    bool TryReadTopReply(std::list<std::string>* headerLines, int* lineCount, std::string* body,
                         size_t maxBytes = kMaxTopReplyBytes);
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

    // Reads one reply line into m_pLineBuf. A negative line ("-ERR ...")
    // closes the socket and throws "<checkText>\n <line>" (cut to 1023
    // bytes, without the line end), with the reply's response code in the
    // progress; a broken one throws as ReadStatusLine does.
    void CheckResponse(const char* checkText);
    // Reads one reply line into m_pLineBuf; true when it begins with "+OK",
    // false when it begins with "-ERR" (the socket stays open). Any other
    // line is a broken answer: the socket is closed and
    // "<context>\n サーバーの応答が正しくありません: <line>" is thrown.
    bool ReadStatusLine(const char* context = "CPop3");
    // Reads the body of a multi-line reply up to its terminating "." line
    // and hands each line to onLine, without its line end and with the
    // stuffing dot of a line that began with ".." removed; more than
    // maxLines lines is a broken answer. Throws "ReadHeaderLine" as
    // ReadHeaderLine does.
    void ReadMultiLine(const std::function<void(std::string_view line)>& onLine,
                       int maxLines = kMaxMessages);
    // Hands out the next line from the receive buffer, receiving as needed,
    // within timeout seconds for the whole line (bytes that do not end a
    // line do not count as progress): its first size - 1 bytes, line feed
    // included, terminated; the rest of a longer line, also of one longer
    // than the whole buffer, is read and dropped (LastLineCut()). Returns
    // the bytes stored. Throws "ReadHeaderLine" when the connection closes
    // before a line is complete, "Receive timeout" when the time is up.
    int ReadHeaderLine(char* out, int size, int timeout);
    // The line ReadHeaderLine gave last was cut.
    bool LastLineCut() const { return m_bLineCut; }

    // For a reader of a reply's raw data (net/MultiLineStream): the bytes
    // received and not yet read; Consume takes count of them from the front;
    // ReceiveData receives once into the free room, within the reply
    // time-out and with queued commands going out meanwhile, and throws
    // "ReadHeaderLine" when the connection closes.
    std::string_view Unread() const;
    void Consume(size_t count);
    void ReceiveData();

    int m_nRecvTimeout = 120;  // seconds per wait for reply data
    char* m_pLineBuf;          // the reply line read last, zero-terminated
    char* m_pRecvBuf;          // received bytes not yet handed out as lines
    int m_nRecvCount = 0;      // valid bytes, from m_nRecvStart on
    int m_nRecvStart = 0;      // where the valid bytes of m_pRecvBuf begin

private:
    // Connect without the greeting: the socket made and connected.
    void OpenConnection(const char* host, int port, int timeout);
    // Reads the greeting of a connection in the clear to host and port.
    void ReadPlainGreeting(const std::string& host, int port);
    // CAPA, STLS, the handshake and CAPA inside TLS (see Connect).
    void UpgradeWithStls(const std::string& host);
    // STLS, the handshake and CAPA inside TLS, once STLS was offered.
    void StartStls(const std::string& host);
    // The handshake for host within the reply time-out; a failure closes
    // the socket and throws "CPop3::Connect()\n TLS: ...".
    void SecureConnection(const std::string& host, bool afterStls);
    // Forgets the receive buffer and reads away what the socket holds,
    // without waiting.
    void DropUnreadBytes();
    // Closes the socket and throws "<what>\n サーバーの応答が正しくありません:
    // <line>" as a broken answer.
    [[noreturn]] void Broken(const std::string& what, std::string_view line);
    // A command goes out, or is queued: on a plain connection with no reply
    // awaited, bytes already there answer nothing and are a broken answer.
    void ExpectReply(const std::string& line);
    // Receives into the buffer after the bytes it holds, by deadline.
    int ReceiveMore(char* fresh, int room, std::chrono::steady_clock::time_point deadline);
    // Drops the rest of a line longer than the buffer, up to its line feed.
    void DropRestOfLine(std::chrono::steady_clock::time_point deadline);

    Progress m_progress;

    // Sends one command line at once: plain, with a writability poll and no
    // waiting; over TLS within the reply time-out. Behind queued commands it
    // is queued too, so that the order on the wire stays.
    void SendCommand(const std::string& line);

    CCapabilities m_capabilities;
    bool m_bCapabilitiesKnown = false;
    bool m_bCapabilitiesAsked = false;
    std::string m_strGreeting;
    CTlsTrust m_trust;  // the pins of the setting being connected
    std::string m_strLoginLine;  // the negative reply of the last ReadLoginReply
    // The size of the positive LIST n reply in m_pLineBuf.
    void ParseListReply(long* size) const;
    // The lines of a positive TOP reply, up to its end.
    void ReadTopLines(std::list<std::string>* headerLines, int* lineCount, std::string* body,
                      size_t maxBytes);
    // Throws the refusal of a user ID or password that cannot go out.
    void RefuseUnsendableLogin(const std::string& user, const std::string& password);
    // Closes the socket and throws "CPop3::List()\n <problem>: <line>".
    [[noreturn]] void BadScanListing(const std::string& problem, std::string_view line);

    std::string m_strPending;  // queued command lines not yet sent
    int m_nAwaited = 0;        // replies the server owes (the greeting included)
    bool m_bLineCut = false;
    int m_nLinesCut = 0;
    std::string m_strBrokenUidl;
};
