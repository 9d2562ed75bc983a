// The verified deletion pass: one conversation that fetches each marked
// message's header again, from the highest number down, and sends DELE only
// for a message that is still the one its record describes, then QUIT,
// which makes the server carry the deletions out.
//
// With a server that pipelines, the LIST n / TOP n 1 of all marked messages
// go out pipelined, the comparisons follow, and then the DELE of those that
// matched, pipelined too. With any other server each marked message is
// fetched, compared and deleted in turn, one command at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fw/UiServices.h"
#include "mail/MailHeader.h"
#include "mailbox/MailTable.h"
#include "mailbox/Settings.h"
#include "net/Pop3.h"

class CDeletionPass {
public:
    struct Result {
        // Table indexes of the messages that got DELE, highest first.
        std::vector<int> deleted;
        // The box text naming what could not be deleted; empty when all went.
        std::string failure;
    };

    CDeletionPass(CPop3& pop3, const CSettings& settings, IUiServices& ui)
        : m_pop3(pop3), m_settings(settings), m_ui(ui) {}

    // Runs the conversation up to and including a positive QUIT. A failure
    // on the way is thrown as CBlockingSocketException; the server then
    // deletes nothing. The table is only read. Once QUIT is to go out the
    // pass no longer heeds the cancel flag: from then on the server may
    // carry the deletions out, and the pass must learn whether it did.
    Result Run(const CMailTable& table);

private:
    void DeletePipelined(const CMailTable& table, const std::vector<int>& numbers, int window,
                         Result& result);
    void DeleteOneByOne(const CMailTable& table, const std::vector<int>& numbers, Result& result);
    // Whether the fetched header is still the listed record's message; the
    // failure line is added when it is not.
    bool Matches(const CMailHeader& record, const CMailHeader& fetched, Result& result) const;
    void ShowRemaining(int remaining, int marked);

    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
};

// The number of records in table that carry a delete mark.
int CountMarked(const CMailTable& table);
// The message numbers of the marked records, highest first.
std::vector<int> MarkedNumbers(const CMailTable& table);
