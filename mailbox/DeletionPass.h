// The verified deletion pass: one conversation that, from the highest
// number down, fetches each marked message's header again and sends DELE
// only for a message that is still the one its record describes, then QUIT,
// which makes the server carry the deletions out.
#pragma once

#include <string>
#include <vector>

#include "fw/UiServices.h"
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
    // deletes nothing. The table is only read.
    Result Run(const CMailTable& table);

private:
    void DeleteMatchingMarked(const CMailTable& table, Result& result);
    bool StillSameMail(int number, const CMailHeader& record);

    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
};

// The number of records in table that carry a delete mark.
int CountMarked(const CMailTable& table);
