// The listing pass: one conversation that fills the message table with a
// record for every message on the server (STAT, UIDL, then LIST n and TOP n
// for n from 1 up, then QUIT). Each record keeps its message's unique-id
// when the server gave one that no other message of the answer shares.
#pragma once

#include "fw/UiServices.h"
#include "mailbox/MailTable.h"
#include "mailbox/Settings.h"
#include "mailbox/UniqueIds.h"
#include "net/Pop3.h"

class CListingPass {
public:
    enum class Outcome {
        Listed,  // every message has its record
        NoMail,  // the server holds no message; the table stays empty
    };

    CListingPass(CPop3& pop3, const CSettings& settings, IUiServices& ui)
        : m_pop3(pop3), m_settings(settings), m_ui(ui) {}

    // Lists into table, which must be empty. A failure is thrown as
    // CBlockingSocketException; the table then keeps the records made before
    // it and empty entries after them.
    Outcome Run(CMailTable& table);

private:
    void ListMessage(int number, int count, const CUniqueIds& ids, CMailTable& table);

    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
};
