// The verified deletion pass. One conversation plans which message number
// to check for each record the user confirmed (by unique-id where the
// server's ids can be used), fetches those messages' headers again, decides
// which are still the listed messages (five fields and content, whatever
// found them), sends DELE for those, then QUIT, which makes the server
// carry the deletions out. Where the ids are in use, a short second
// conversation (login, UIDL, QUIT) then confirms which messages are really
// gone, and where they are believed the table is brought in line with the
// server.
//
// With a server that pipelines, the LIST j / TOP j 1 of all planned
// messages go out pipelined, the comparisons follow, and then the DELE of
// those that matched, pipelined too. With any other server each planned
// message is fetched, compared and deleted in turn, one command at a time.
//
// With copies (KeepCopies), RETR j takes the place of TOP j 1: the record
// compared is built from the whole message's header and first body line, so
// the copy is the very message that was verified; the DELE of a message
// goes only once its copy is whole, of LIST's size and on the disk.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fw/UiServices.h"
#include "mailbox/DeletionCopies.h"
#include "mailbox/DeletionPlan.h"
#include "mailbox/IdTrust.h"
#include "mailbox/MailTable.h"
#include "mailbox/Settings.h"
#include "mailbox/UniqueIds.h"
#include "mailbox/Whereabouts.h"
#include "net/PipelineWindow.h"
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
        // The box text naming what did not go as asked; empty when all went.
        std::string failure;
        // Records that got DELE and are gone from the server (or, where
        // nothing can check it, that QUIT confirmed).
        int deleted = 0;
        // Records that got DELE and of which it could not be learnt whether
        // the server removed them; they stay in the table.
        std::vector<int> unconfirmed;
        // For the status line at the end (the server's ids were broken).
        std::string note;
    };

    CDeletionPass(CPop3& pop3, const CSettings& settings, IUiServices& ui)
        : m_pop3(pop3), m_settings(settings), m_ui(ui) {}

    // Runs the pass over the records of request: the table indexes the user
    // confirmed, and nothing else. A failure or a cancel before QUIT with a
    // DELE is thrown (CBlockingSocketException, CCancelledException); the
    // server then deletes nothing. Once QUIT has gone out after a DELE the
    // server may carry the deletions out: from then on a failure, a
    // time-out (QUIT and the check each have the reply time-out as a whole)
    // or a cancel ends the pass with what could be learnt, in the result.
    // The table is only read.
    Result Run(const CMailTable& table, const std::vector<int>& request);

    // Copies every message before its DELE into copies (null: no copies);
    // a message whose copy could not be made is kept and named. copies
    // outlives the pass, and tells afterwards which copies were written.
    void KeepCopies(CDeletionCopies* copies) { m_pCopies = copies; }

private:
    // What the first conversation found, for the report.
    struct Decided {
        std::vector<int> deleIndexes;  // table indexes of the records that got DELE
        std::vector<int> deleNumbers;  // their numbers, in the same order
        std::vector<int> vanished;         // records whose message the server says is gone
        std::vector<int> vanishedNumbers;  // the numbers their ids had
        // Records whose RETR was refused: the message may be gone or not.
        std::vector<int> refused;
        std::string lines;             // the box lines of the records not deleted
        bool retry = false;            // some of them may go after a new listing
        bool contradicted = false;     // an id named a message that is not the listed one
    };
    // How QUIT after a DELE ended.
    struct QuitEnd {
        enum Kind { Answered, Refused, Lost, Stopped } kind;
        std::string text;  // the failure, for Refused and Lost
    };
    // How the check after QUIT ended.
    struct CheckEnd {
        enum Kind { Done, Failed, Stopped } kind = Done;
        CUniqueIds ids;    // for Done
        std::string text;  // for Failed
        // For Done: where the records are after QUIT; the records that got
        // DELE and are still there (their message fetched and compared);
        // contradicted when the ids placed one at a message that is not it.
        CWhereabouts where;
        std::vector<int> kept;
        bool contradicted = false;

        static CheckEnd Ended(Kind kind, std::string text = {}) {
            CheckEnd end;
            end.kind = kind;
            end.text = std::move(text);
            return end;
        }
    };

    // The current header of message number, fetched again; null when the
    // server says it is gone.
    using FetchNext = std::function<std::unique_ptr<CMailHeader>(int number)>;
    // Sends DELE for message number at once (one command at a time), or
    // nothing (pipelined: the DELEs go out together after the decisions).
    using DeleteNow = std::function<void(int number)>;
    // With copies: keeps the copy of the message found for a record that is
    // about to get DELE; empty when it is kept, else why not.
    using KeepNow = std::function<std::string(const CPlannedRecord& planned)>;

    // None of the listed ids is there: fetches the records' messages at
    // their listed numbers; true when every one is still there, so the
    // server only gave new ids (SameAtTheirPlaces).
    bool MailboxAsListed(const CMailTable& table, int count, CPipelineWindow window);
    Decided CheckPipelined(const CMailTable& table, const CDeletionPlan& plan,
                           CWhereabouts& where, CPipelineWindow window);
    Decided CheckOneByOne(const CMailTable& table, const CDeletionPlan& plan, CWhereabouts& where);
    Decided Decide(const CMailTable& table, const CDeletionPlan& plan, const CWhereabouts& where,
                   const FetchNext& fetch, const DeleteNow& dele, const KeepNow& keep = {});
    void ShowRemaining(int remaining, int total);
    // With copies: LIST j and RETR j for each of numbers, the data into the
    // copies; the records, null for a message whose LIST or RETR was refused.
    std::vector<std::unique_ptr<CMailHeader>> Retrieve(
        const std::vector<int>& numbers, CPipelineWindow window,
        const std::function<void(size_t index)>& fetched = {});
    // The copies kept without a sync of their folder are synced; when that
    // fails, none of the DELEs decided may go: each record is named instead.
    void SyncCopies(Decided& decided);
    // Shows the bytes copied so far out of those to copy.
    void ShowCopied(uint64_t bytes);
    // QUIT; with no DELE sent its failure or a cancel is thrown as any other.
    QuitEnd SendQuit(bool deleSent);
    // Login, UIDL, QUIT, each within the reply time-out as a whole; a
    // message the ids place as still there is fetched and compared, so
    // that the ids are not taken at their word.
    CheckEnd RunCheck(const CMailTable& table, const Decided& decided);
    // True when most of the messages the deletion left (by the ids of its
    // conversation, before) are gone by the ids after QUIT.
    static bool LeftMostlyGone(const CMailTable& table, const Decided& decided,
                               const CUniqueIds& before, const CUniqueIds& after);
    // Fate of the records that got DELE by QUIT's answer alone.
    void SettleByQuit(const Decided& decided, const QuitEnd& quit, Result& result);
    // Fate by the check's ids, which agree with what the deletion saw.
    // before: the deletion conversation's ids.
    void SettleByCheck(const CMailTable& table, const Decided& decided, const QuitEnd& quit,
                       const CUniqueIds& before, const CheckEnd& check, bool believed,
                       Result& result);
    // Records that got DELE stay, flagged: their fate could not be learnt.
    void LeaveUnconfirmed(const Decided& decided, const QuitEnd& quit, Result& result);
    // Aligns the table with the server, where it knows where every record is.
    static void Align(const std::vector<int>& whereNow, int serverCount, Result& result);

    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
    CDeletionCopies* m_pCopies = nullptr;
    uint64_t m_nCopyBytes = 0;  // the listed sizes of the messages to copy
};
