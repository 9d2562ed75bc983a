// A scriptable fake POP3 server on 127.0.0.1 with an ephemeral port, served
// by threads of the test process.
//
// Every accepted connection gets its own thread and plays either the next
// queued Script (in the order the scripts were added, one per connection) or,
// when no script is left and a mailbox is set, the mailbox mode: a small but
// complete POP3 server (USER, PASS, STAT, LIST, TOP, RETR, UIDL, DELE, NOOP,
// RSET, QUIT) over a list of messages, each with an identity of its own. A connection with neither
// is closed at once and noted in Errors().
//
// Every line the client sends is recorded, with its line end, in the order it
// arrived (Received); bytes left without a line feed when the client hangs up
// are recorded as a last, partial line. A connection ends when the client
// hangs up or the server is stopped; after a script has played out, or after a
// cut, the server goes on recording until then. Stop() (also run by the
// destructor) records what the client had already sent, so a test reads a
// complete record after Stop(), or after WaitForHangUp() for a connection the
// client has closed.
//
// Usage:
//   FakePop3Server server;
//   server.AddScript(FakePop3Server::Script()
//                        .Line("+OK ready")
//                        .On("USER alice", "+OK")
//                        .On("PASS secret", "-ERR [AUTH] wrong password"));
//   CPop3 pop;
//   pop.Connect("127.0.0.1", server.Port(), 5);
//   ...
//   server.Stop();
//   EXPECT_EQ(server.Received(0), (Lines{"USER alice\r\n", "PASS secret\r\n"}));
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackServer.h"

class FakePop3Server : public LoopbackServer {
public:
    using Lines = std::vector<std::string>;

    // One step of a scripted conversation.
    struct Step {
        enum class Kind {
            Expect,        // the client's next line must be text + CR LF
            Send,          // text in one write
            SendSplit,     // one write per chunk, with a short pause between
            SendBytewise,  // text one byte per write, with a short pause between
            Pause,         // a short pause, so that the writes before and after it
                           // reach the client, as a rule, in separate receives
            Cut,           // close the connection (the client reads the end of data)
            Stall,         // send nothing more until the client hangs up
            Reply,         // the client's next line goes to reply, whose bytes are
                           // sent (nullopt: the connection is cut)
        };
        Kind kind;
        std::string text;
        std::vector<std::string> chunks;
        // For Reply: the line without its CR LF; what to send.
        std::function<std::optional<std::string>(const std::string& line)> reply = {};
    };

    // The script of one connection, played from the first step to the last.
    // A line from the client that differs from an expected one is noted in
    // Errors() and the connection is cut.
    class Script {
    public:
        Script& Expect(std::string command);  // command without its CR LF
        Script& Send(std::string bytes);
        Script& Line(std::string text);                          // text + CR LF in one write
        Script& On(std::string command, std::string replyLine);  // Expect + Line
        Script& SendSplit(std::vector<std::string> chunks);
        Script& SendBytewise(std::string bytes);
        Script& Pause();
        Script& Cut();
        Script& Stall();
        // The next line goes to reply, which says what to send: for a client
        // line that cannot be known in advance (a nonce), or a conversation
        // that a test's own server plays (a SASL exchange).
        Script& Reply(std::function<std::optional<std::string>(const std::string& line)> reply);
        // Reply steps, count times over, with the same function.
        Script& Replies(int count,
                        std::function<std::optional<std::string>(const std::string& line)> reply);
        const std::vector<Step>& Steps() const { return m_steps; }

    private:
        std::vector<Step> m_steps;
    };

    // Reads the scripts of successive connections from a text file:
    //   # comment               (blank lines are ignored too)
    //   S: text                 the server sends text + CR LF
    //   S= text                 the server sends text as it is
    //   C: text                 the client's next line must be text + CR LF
    //   FLUSH                   ends the current write (S lines in a row go out
    //                           in one write); the next write follows a pause
    //   BYTEWISE                the next write goes out one byte at a time
    //   CUT / STALL             as the steps of the same names
    //   ===                     starts the script of the next connection
    // Texts take the escapes \r \n \t \\ and \xHH. A malformed file fails the
    // calling test (ADD_FAILURE) and gives the scripts read so far.
    static std::vector<Script> LoadScripts(const std::string& path);

    // What the mailbox mode does at one command (see SetFaultHook).
    enum class Fault {
        None,
        Negative,     // "-ERR injected failure"; the command is not carried out
        Cut,          // the connection is closed without a reply; not carried out
        CutMidReply,  // carried out (QUIT too: deletions are applied), then the
                      // first half of its reply is sent and the connection closed
        Stall,        // not carried out, no reply until the client hangs up
        Withhold,     // carried out (QUIT too), no reply until the client hangs up
    };
    // Called on a server thread for every command line of the mailbox mode,
    // with the connection number (0 for the first accepted connection) and
    // the line without its CR LF.
    using FaultHook = std::function<Fault(int connection, const std::string& command)>;
    // Called on a server thread when a mailbox connection is accepted, before
    // the greeting, with the mailbox to change as the test likes. It runs
    // under the server's lock: it must not call the server's methods.
    using ConnectHook = std::function<void(int connection, Lines& messages)>;

    // A message of the mailbox mode with its identity. The identity is the
    // server's own: it decides which message a DELE removed, whatever the
    // message's headers say. uid is its unique-id in UIDL answers; empty
    // means "U<id>".
    struct Entry {
        int id;
        std::string text;
        std::string uid;
    };
    // Called on a server thread when a mailbox connection is accepted,
    // before the greeting, with the mailbox to change as another client
    // would (new entries need ids that no entry had before). Runs under the
    // server's lock: it must not call the server's methods.
    using EntriesHook = std::function<void(int connection, std::vector<Entry>& entries)>;
    // Called when QUIT ends a logged-in conversation, with the ids of the
    // messages it marked; returns the ids the server really removes (a
    // server that lies about DELE keeps some, a partial commit stops part
    // way). Runs under the server's lock.
    using CommitHook = std::function<std::vector<int>(int connection, const std::vector<int>& ids)>;

    FakePop3Server();
    ~FakePop3Server() override;

    // "127.0.0.1:<port>", a server setting for CPop3::Connect.
    std::string Address() const;

    // Waits until every connection so far has ended, then forgets
    // everything (scripts, mailbox, hooks, faults, records, settings) as if
    // the server were new, on the same port: for a test that runs many
    // conversations one after another without a new listener each time.
    void Reset();

    // Queues the script of the next connection that has none yet.
    void AddScript(Script script);
    void AddScripts(const std::vector<Script>& scripts);

    // Mailbox mode: messages are raw RFC 822 texts (message 1 first). They
    // go on the wire with CR LF line ends whatever they are stored with, and
    // sizes count those octets. A connection takes its view of the mailbox
    // at login; DELE marks, QUIT applies the marks to the mailbox before its
    // "+OK" goes out, a connection that ends without QUIT changes nothing.
    // A wrong user or password gets "-ERR" and the client may try again.
    void UseMailbox(Lines messages, std::string user = "alice", std::string password = "secret");
    void SetMessages(Lines messages);
    void AddMessage(std::string message);
    Lines Messages() const;
    // The first command of the connection (-1: of any connection) whose line
    // starts with command (case-insensitive; "TOP 2" matches "TOP 2 10" but
    // not "TOP 20 10") meets fault; each injected fault fires once. Injected
    // faults are looked at before the hook.
    void InjectFault(int connection, std::string command, Fault fault);
    // The mailbox with the identities of its messages; SetEntries also
    // starts the mailbox mode (user and password as UseMailbox's defaults
    // unless UseMailbox set others).
    void SetEntries(std::vector<Entry> entries);
    std::vector<Entry> Entries() const;
    // Whether UIDL is answered (the default) or refused as unknown.
    void SetUidl(bool on);
    // How the unique-ids of UIDL answers are made, as servers are seen to.
    enum class UidScheme {
        Stored,      // each entry's uid ("U<id>" when empty): stable
        Numbers,     // the message number in the conversation
        Header,      // made from the header's bytes: look-alikes share one
        PerSession,  // the stored uid with the connection number: new every session
    };
    void SetUidScheme(UidScheme scheme);
    // Removes the message of identity id from the mailbox at once, as
    // another client's committed deletion: a conversation that has it open
    // still counts and lists it, but answers every command that names it
    // with "-ERR Message n expunged." (as Dovecot does), and its QUIT
    // changes nothing of it.
    void Expunge(int id);
    // What a misbehaving server sends instead of the mailbox mode's own
    // reply: bytes (one byte a write, trickleMs apart, when trickleMs > 0),
    // then, when endless is not empty, that text again and again until the
    // client hangs up (or 256 MB have gone out: the connection is then cut). The command is carried out first unless carryOut is
    // false (QUIT then changes nothing).
    struct Misreply {
        std::string bytes;
        std::string endless = {};
        int trickleMs = 0;
        bool carryOut = true;
    };
    // Called on a server thread for every command line of the mailbox mode
    // (and with an empty command for the greeting); nullopt keeps the usual
    // reply. A fault for the same command comes first.
    using MisreplyHook =
        std::function<std::optional<Misreply>(int connection, const std::string& command)>;
    void SetEntriesHook(EntriesHook hook);
    void SetCommitHook(CommitHook hook);
    void SetFaultHook(FaultHook hook);
    void SetMisreplyHook(MisreplyHook hook);
    void SetConnectHook(ConnectHook hook);
    // Mailbox mode: CAPA lists PIPELINING (it always lists TOP and USER).
    void OfferPipelining(bool offer = true);
    // Mailbox mode: before it reads the next command the server waits
    // until mayRead() is true, as Dovecot reads no command while about 4 KB
    // of its output wait unread (a test asks the client's socket).
    void SetReadGate(std::function<bool()> mayRead);
    // The receive buffer of every connection accepted from now on
    // (SO_RCVBUF; 0: the system's, which grows to megabytes), small for a
    // server that stops reading and must make the client's send wait.
    void SetReceiveBuffer(int bytes);
    // Mailbox mode: the most commands the client had sent on the connection
    // and the server had not answered yet, counted before each reply (the
    // command being answered included).
    int MostOutstanding(int connection) const;

    // Lines received on one connection, or on all of them in order of arrival.
    Lines Received(int connection) const;
    Lines Received() const;
    int ConnectionCount() const;
    // Waits (up to seconds) until the client has hung up the connection;
    // true when it has.
    bool WaitForHangUp(int connection, int seconds = 10) const;
    // Scripts that did not go as written, connections without a script, and
    // malformed commands are noted here.
    Lines Errors() const;

private:
    class Session;
    struct Record {
        Lines lines;
        bool hungUp = false;
        int mostOutstanding = 0;
    };
    using MailEntry = Entry;
    struct InjectedFault {
        int connection;
        std::string command;
        Fault fault;
    };

    std::function<void()> Accepted(int fd) override;
    void Serve(int connection, int fd, const std::optional<Script>& script, bool mailbox);
    void Note(int connection, const std::string& line);
    void NoteHangUp(int connection);
    void NoteOutstanding(int connection, int outstanding);
    void NoteError(std::string error);
    Fault FaultFor(int connection, const std::string& command);
    std::optional<Misreply> MisreplyFor(int connection, const std::string& command);
    void SetMessagesLocked(Lines messages);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Script> m_scripts;
    std::vector<Record> m_records;
    Lines m_allLines;
    Lines m_errors;
    bool m_bMailbox = false;
    std::string m_strUser = "alice";
    std::string m_strPassword = "secret";
    std::vector<MailEntry> m_mailbox;
    int m_nextMailId = 0;
    std::vector<InjectedFault> m_faults;
    FaultHook m_faultHook;
    MisreplyHook m_misreplyHook;
    ConnectHook m_connectHook;
    EntriesHook m_entriesHook;
    CommitHook m_commitHook;
    bool m_bUidl = true;
    UidScheme m_uidScheme = UidScheme::Stored;
    bool m_bPipelining = false;
    std::function<bool()> m_readGate;
    int m_nReceiveBuffer = 0;
};
