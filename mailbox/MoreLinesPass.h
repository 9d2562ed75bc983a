// More body lines of one listed message, for the preview (続きを取得): one
// short conversation that changes nothing on the server and nothing of the
// record. It logs in as every pass does, finds the message (by its
// unique-id when the listing had one, else at its listed number), and asks
// TOP n m with more lines until the lines show enough of the text, up to a
// bound; then QUIT. The lines are the listed message's only when its content
// still agrees with the record (the deletion's guard: five fields, size,
// header without status lines, first body line).
#pragma once

#include <functional>
#include <string>

#include "fw/UiServices.h"
#include "mail/MailHeader.h"
#include "mailbox/FailureLead.h"
#include "mailbox/Settings.h"
#include "net/CommandPipeline.h"
#include "net/Pop3.h"

// Within an open conversation, the message of a listed record: where it is
// now, and its lines, only while its content agrees with the record.
class CListedMessage {
public:
    CListedMessage(CPop3& pop3, const CMailHeader& listed) : m_pop3(pop3), m_listed(listed) {}

    // Finds the message and adds LIST for its size to pipeline (its answer
    // is read with the first FetchLines); false when it is not to be found.
    // With the record's unique-id, UIDL says where it is (a server that now
    // refuses UIDL is looked at at the listed number); without one, the
    // listed number is the only place to look. Every reply added to pipeline
    // before is read first.
    bool Locate(CCommandPipeline& pipeline);
    // TOP n lines into *body, the number of lines that came into *linesCame.
    // False when the server says the message is gone, or when what came is
    // not the listed message.
    bool FetchLines(int lines, std::string* body, int* linesCame, int* linesCut = nullptr);
    int Number() const { return m_nNumber; }

private:
    CPop3& m_pop3;
    const CMailHeader& m_listed;
    CCommandPipeline* m_pPipeline = nullptr;
    int m_nNumber = 0;
    long m_nSize = 0;
    bool m_bListed = false;
};

class CMoreLinesPass {
public:
    // The most body lines fetched for one message: 1,000 lines of base64 are
    // about 76 KB, which carry an attachment of 57 KB sent before the text,
    // in well under a second on a slow mobile line; a message whose text
    // comes later is one to read in a mail client.
    static constexpr int kMaxLines = 1000;
    // The first TOP asks for twice the lines shown, and at least this many:
    // the MIME structure before a text takes a few dozen lines.
    static constexpr int kFirstLines = 40;

    struct Result {
        bool found = false;  // false: the message is gone or not the listed one
        std::string body;    // the body lines, as TOP gave them
        int requestedLines = 0;
        int linesCut = 0;  // lines longer than the client keeps, kept cut
    };
    // Whether body, of requestedLines asked for, shows enough.
    using Enough = std::function<bool(const std::string& body, int requestedLines)>;

    CMoreLinesPass(CPop3& pop3, const CSettings& settings, IUiServices& ui)
        : m_pop3(pop3), m_settings(settings), m_ui(ui) {}

    // Fetches more than shownLines lines of listed's message: each TOP asks
    // for twice as many as the one before, until enough says so, the
    // message ends, or kMaxLines were asked for. A failure of the
    // conversation is thrown (CBlockingSocketException, CCancelledException).
    Result Run(const CMailHeader& listed, int shownLines, const Enough& enough);

private:
    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
};

// The opening sentence of the box of a failed fetch (CP932): the mailbox is
// unchanged.
std::string MoreLinesFailureLead(const CPop3::Progress& progress, const CFailureCause& cause = {});
