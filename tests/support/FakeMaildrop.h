// The POP3 conversation of the fake server's mailbox mode, one object per
// connection: AUTHORIZATION (USER, PASS), then TRANSACTION (STAT, LIST, TOP,
// RETR, UIDL, DELE, NOOP, RSET) and QUIT, as RFC 1939 describes them, and CAPA
// (RFC 2449) in both states: TOP, USER, UIDL while it is on, and PIPELINING
// when offered. UIDL can be switched off; the server then answers it as an
// unknown command.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class FakeMaildrop {
public:
    struct Message {
        int id;            // identity of the message in the server's mailbox
        std::string text;  // raw RFC 822 text
        std::string uid;   // its unique-id in UIDL answers
    };
    struct Reply {
        std::string text;  // the whole reply, every line ending in CR LF
        bool end = false;  // the conversation is over (QUIT)
    };
    // open gives the mailbox at login; commit gets the ids of the messages
    // marked for deletion when QUIT ends a logged-in conversation.
    using Open = std::function<std::vector<Message>()>;
    using Commit = std::function<void(const std::vector<int>& deletedIds)>;

    FakeMaildrop(std::string user, std::string password, Open open, Commit commit, bool uidl = true,
                 bool pipelining = false);

    // Whether the message of identity id was removed by another client
    // during this conversation; such a message is still counted and listed,
    // but a command that names it is answered "-ERR Message n expunged.".
    void SetGone(std::function<bool(int id)> gone) { m_gone = std::move(gone); }

    static std::string Greeting();
    // One command line without its CR LF.
    Reply Execute(const std::string& command);

    // The message as it goes on the wire: CR LF line ends, ending in CR LF.
    static std::string WireText(const std::string& text);

private:
    Reply Authorization(const std::string& keyword, const std::string& argument);
    Reply Transaction(const std::string& keyword, const std::string& argument);
    Reply StatReply() const;
    Reply ListReply(const std::string& argument) const;
    Reply TopReply(const std::string& argument) const;
    Reply RetrReply(const std::string& argument) const;
    Reply UidlReply(const std::string& argument) const;
    Reply DeleReply(const std::string& argument);
    Reply QuitReply();
    // The index of live message number text, or -1.
    int Find(const std::string& text) const;
    // The answer to a command that names message number text at index, when
    // it cannot be carried out: no such message, or one expunged meanwhile.
    std::optional<Reply> Unavailable(const std::string& text, int index) const;

    std::string m_strUser;
    std::string m_strPassword;
    Open m_open;
    Commit m_commit;
    bool m_bUidl = true;
    std::string m_strGivenUser;
    bool m_bLoggedIn = false;
    std::vector<Message> m_messages;
    std::vector<bool> m_deleted;
    bool m_bPipelining = false;
    std::function<bool(int id)> m_gone;
};
