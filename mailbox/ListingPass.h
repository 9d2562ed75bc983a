// The listing pass: one conversation that fills the message table with a
// record for every message on the server. STAT gives the count and UIDL the
// unique-ids (where the server has them); then, with a server that
// pipelines, one LIST without argument gives every size and TOP n goes out
// for n from 1 up in a sliding window; with any other server LIST n and
// TOP n go out one at a time for n from 1 up. QUIT ends it. Both ways make
// the same table, also when the conversation fails at message k. Each
// record keeps its message's unique-id when the server gave one that no
// other message of the answer shares.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "fw/UiServices.h"
#include "mailbox/MailTable.h"
#include "mailbox/Settings.h"
#include "mailbox/UniqueIds.h"
#include "net/CommandPipeline.h"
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

    // Commands outstanding at most; 0 (the default) takes the window the
    // server's capabilities allow (PipelineWindow).
    void SetWindow(int window) { m_nWindow = window; }
    // What the status line should say when the pass has ended (the server's
    // ids were a broken answer); empty when nothing.
    const std::string& Note() const { return m_strNote; }

private:
    // LIST n and TOP n for each message in turn.
    CommandSource OneByOne(int count, CMailTable& table);
    // The bulk commands, then TOP n for every message.
    CommandSource Pipelined(int count, CMailTable& table);
    // Commands answered for the whole mailbox at once, sent before the first
    // TOP: UIDL (the ids; -ERR: none) and LIST (the sizes).
    std::vector<CPipelinedCommand> BulkCommands(int count);
    // The body lines each TOP asks for: those the settings name, and at
    // least the first one, which the deletion compares.
    int TopLines() const;
    // Reads the reply to TOP number and stores its record with size.
    void ReadTop(int number, int32_t size, CMailTable& table);
    void ShowProgress(int number, int count);

    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
    int m_nWindow = 0;
    std::vector<int32_t> m_sizes;  // from LIST, message 1 first
    CUniqueIds m_ids;              // from UIDL; empty without
    std::string m_strNote;
};
