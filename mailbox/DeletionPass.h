// The verified deletion pass. One conversation plans which message number
// to check for each marked record (by unique-id where the server has ids),
// fetches those messages' headers again, decides which are still the listed
// messages, sends DELE for those, then QUIT, which makes the server carry
// the deletions out. Where the server has ids, a short second conversation
// (login, UIDL, QUIT) then confirms which messages are really gone, and the
// table is brought in line with the server.
//
// With a server that pipelines, the LIST j / TOP j 1 of all marked messages
// go out pipelined, the comparisons follow, and then the DELE of those that
// matched, pipelined too. With any other server each marked message is
// fetched, compared and deleted in turn, one command at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw/UiServices.h"
#include "mailbox/DeletionPlan.h"
#include "mailbox/MailTable.h"
#include "mailbox/Settings.h"
#include "mailbox/UniqueIds.h"
#include "net/Pop3.h"

class CDeletionPass {
public:
    static constexpr int kKeep = -1;  // the record stays as it is
    static constexpr int kDrop = 0;   // the record leaves the table

    struct Result {
        // Per table record: kKeep, kDrop, or the message number it has now.
        std::vector<int> fate;
        // Every surviving record got its server number: the table is to be
        // ordered by them.
        bool renumbered = false;
        // Messages on the server that the table does not show; -1 when not known.
        int arrivals = -1;
        // The box text naming what did not go as marked; empty when all went.
        std::string failure;
        // Marked messages that got DELE and are gone from the server (or,
        // where nothing can check it, that QUIT confirmed).
        int deleted = 0;
        // Marked messages that got DELE and of which no one can tell whether
        // the server deleted them (QUIT's answer lost, and no ids to check).
        int unknown = 0;
    };

    CDeletionPass(CPop3& pop3, const CSettings& settings, IUiServices& ui)
        : m_pop3(pop3), m_settings(settings), m_ui(ui) {}

    // Runs the pass. A failure before QUIT is thrown as
    // CBlockingSocketException; the server then deletes nothing. Once QUIT
    // has been sent after a DELE, failures are reported in the result. The
    // table is only read. Once QUIT is to go out the pass no longer heeds
    // the cancel flag: from then on the server may carry the deletions out,
    // and the pass must learn whether it did.
    Result Run(const CMailTable& table);

private:
    // What the first conversation found, for the report.
    struct Decided {
        std::vector<int> deleIndexes;  // table indexes of the records that got DELE
        std::vector<int> deleNumbers;  // their numbers, in the same order
        std::string lines;             // the box lines of the records not deleted
        bool retry = false;            // some of them may go after a new listing
    };

    // The current header of message number, fetched again.
    using FetchNext = std::function<std::unique_ptr<CMailHeader>(int number)>;
    // Sends DELE for message number at once (one command at a time), or
    // nothing (pipelined: the DELEs go out together after the decisions).
    using DeleteNow = std::function<void(int number)>;

    // With a pipelining server: LIST j / TOP j 1 of every planned message
    // pipelined, the decisions, then the DELE of those that matched,
    // pipelined too.
    Decided CheckPipelined(const CMailTable& table, const CDeletionPlan& plan, int window);
    // Otherwise each planned message fetched, compared and deleted in turn,
    // one command at a time.
    Decided CheckOneByOne(const CMailTable& table, const CDeletionPlan& plan);
    Decided Decide(const CMailTable& table, const CDeletionPlan& plan, const FetchNext& fetch,
                   const DeleteNow& dele);
    void ShowRemaining(int remaining, int total);
    // Login, UIDL, QUIT; false (with the reason in error) when the ids could
    // not be had.
    bool Verify(CUniqueIds* after, std::string* error);
    // Applies the ids found after QUIT: a record that got DELE and whose id
    // is still there is named; the table is aligned where it can be.
    void Settle(const CMailTable& table, const Decided& decided, const CUniqueIds& after,
                bool quitAnswered, Result& result);
    static void Align(const CMailTable& table, const CUniqueIds& server, Result& result);

    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
};
