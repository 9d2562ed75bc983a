// The listing pass: one conversation that fills the message table with a
// record for every message on the server. STAT gives the count and UIDL the
// unique-ids (where the server has them); then, with a server that
// pipelines, one LIST without argument gives every size and TOP n goes out
// for n from 1 up in a sliding window, with QUIT behind the last TOP; with
// any other server LIST n and TOP n go out one at a time for n from 1 up,
// and QUIT after the last reply. With a server that offered PIPELINING
// before the login, the CAPA after the login, STAT, UIDL and LIST go out in
// one write, and the TOPs as soon as STAT has given the count. Both ways make
// the same table, also when the conversation fails at message k. Each
// record keeps its message's unique-id when the server gave one that no
// other message of the answer shares.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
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

    // What may be on its way after the opening; unset (the default), the
    // window the server's capabilities allow (PipelineWindow). A number of
    // commands alone bounds no bytes.
    void SetWindow(CPipelineWindow window) { m_window = window; }
    void SetWindow(int commands) { m_window = CPipelineWindow{commands}; }
    // Called each time a record has been stored in the table (the table
    // holds records 0 to GetRecordCount() - 1 then, each complete).
    void SetRecordHook(std::function<void()> hook) { m_onRecord = std::move(hook); }
    // What the status line should say when the pass has ended (the server's
    // ids were a broken answer); empty when nothing.
    const std::string& Note() const { return m_strNote; }

private:
    // LIST n and TOP n for each message in turn, then QUIT.
    CommandSource OneByOne(CMailTable& table);
    // TOP n for every message (the sizes come from the LIST before), then QUIT.
    CommandSource Pipelined(CMailTable& table);
    // QUIT as the last command of the conversation.
    CPipelinedCommand QuitCommand();
    // The body lines each TOP asks for: those the settings name, and at
    // least the first one, which the deletion compares.
    int TopLines() const;
    // Reads the reply to TOP number and stores its record with size.
    void ReadTop(int number, int32_t size, CMailTable& table);
    void ShowProgress(int number);

    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
    std::optional<CPipelineWindow> m_window;
    int m_nCount = 0;              // STAT's
    std::vector<int32_t> m_sizes;  // from LIST, message 1 first
    CUniqueIds m_ids;              // from UIDL; empty without
    std::string m_strNote;
    std::function<void()> m_onRecord;
};
