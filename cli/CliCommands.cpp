/*
 * Runs one command of the command line from start to exit status. RunCommand sets the environment,
 * builds the user interface and the document, lists the mailbox once, and then hands the listed
 * records to the command chosen. Delete, Show and Save start only from a complete listing and find
 * their messages in the document's table. An interrupt signal cancels the running pass through a
 * global pointer to the document, and each step tests InterruptSignal() after its pass to choose
 * the message and the status.
 */
#include "cli/CliCommands.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "cli/CliTexts.h"
#include "cli/CliUi.h"
#include "cli/Interrupt.h"
#include "cli/ListFormats.h"
#include "cli/Terminal.h"
#include "mail/DisplaySafe.h"
#include "mail/ReadableMail.h"
#include "mailbox/DeletionSummary.h"
#include "mailbox/FileSystem.h"
#include "mailbox/Maildir.h"
#include "mailbox/PasswordCommand.h"
#include "mailbox/SpoolixDoc.h"

namespace {

// Atomic because the interrupt callback reads it at a moment the main flow cannot foresee. Null
// means that no command is running.
std::atomic<CSpoolixDoc*> g_doc{nullptr};

// Loads the pointer once, so the null test and the call use the same value. With no document set
// it does nothing.
void CancelFromSignal() {
    if (CSpoolixDoc* doc = g_doc.load()) doc->CancelPass();
}

// The document for the time of one command, reachable from the signal
// handler.
class CDocScope {
public:
    // Keeps only a pointer: the document must outlive this object. One scope at a time, since the
    // destructor sets the pointer to null and restores no earlier value.
    explicit CDocScope(CSpoolixDoc& doc) { g_doc = &doc; }
    ~CDocScope() { g_doc = nullptr; }
    CDocScope(const CDocScope&) = delete;
    CDocScope& operator=(const CDocScope&) = delete;
};

int Interrupted(CCliUi& ui, const char* what) {
    ui.Say(Printf("spoolix-cli: %s", what), true);
    return kExitInterrupted;
}

const char* InterruptedNothingDeleted() {
    return Tr("interrupted: the connection was closed without QUIT, so the server deleted nothing");
}

// Tries the terminal on standard output, then COLUMNS, then 80. atoi gives 0 for a text that is no
// number, so COLUMNS=wide falls through to 80, as does a negative value.
int TableWidth() {
    if (std::optional<int> columns = TerminalColumns(STDOUT_FILENO)) return *columns;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0) return value;
    }
    return 80;
}

std::vector<CListedRow> Rows(const CSpoolixDoc& doc, const std::vector<int>& indexes) {
    std::vector<CListedRow> rows;
    rows.reserve(indexes.size());
    for (int index : indexes) {
        // An index without a record is skipped, so there can be fewer rows than indexes.
        if (const CMailHeader* record = doc.GetMail(index)) rows.push_back(ListedRow(*record));
    }
    return rows;
}

void WriteRows(std::ostream& out, CCliRequest::Format format, const std::vector<CListedRow>& rows) {
    switch (format) {
        case CCliRequest::Format::Table:
            WriteTable(out, rows, TableWidth());
            break;
        case CCliRequest::Format::Json:
            WriteJsonLines(out, rows);
            break;
        case CCliRequest::Format::Csv:
            WriteCsv(out, rows);
            break;
    }
    // Puts the rows out before anything said afterwards on the error stream.
    out.flush();
}

// The table index of the message show or save names; -1 when none is.
int FindMessage(const CSpoolixDoc& doc, const CCliRequest& request) {
    for (int i = 0; i < doc.GetRecordCount(); ++i) {
        const CMailHeader* record = doc.GetMail(i);
        if (!record) continue;
        // A unique-id, when given, decides alone and the number is ignored. The first match wins.
        if (request.uid.empty() ? record->m_nNumber == request.number
                                : record->m_strUniqueId == request.uid) {
            return i;
        }
    }
    return -1;
}

// Lists the mailbox; kExitDone when the table holds the whole listing
// (maybe empty), else the status to end with.
int List(CSpoolixDoc& doc, CCliUi& ui) {
    doc.ConnectToServer(false);
    // Tested before the other outcomes: a cancelled pass also leaves the listing unfinished and
    // would otherwise end as a server failure.
    if (InterruptSignal() != 0) return Interrupted(ui, InterruptedNothingDeleted());
    if (ui.PromptRefused()) {
        ui.Say(Tr("spoolix-cli: no password: there is no terminal to ask on; give "
                  "--password-command CMD or set SPOOLIX_PASSWORD_COMMAND"),
               true);
        return kExitUsage;
    }
    const CSpoolixDoc::CListingEnd& end = doc.LastListing();
    // An empty mailbox counts as a complete listing, so it is accepted before the connection state
    // is looked at.
    if (end.noMail) return kExitDone;
    if (!doc.m_bConnected || end.end != CSpoolixDoc::Ending::Done) return kExitServer;
    return kExitDone;
}

int Delete(const CCliRequest& request, CSpoolixDoc& doc, CCliUi& ui, std::ostream& out) {
    // The ages of the selection are measured from the time of this call. The indexes chosen stay
    // the reference for the plan, the marks and the totals below.
    const std::vector<int> chosen =
        SelectRecords(doc.m_MailArray, request.selection, std::time(nullptr));
    if (chosen.empty()) {
        ui.Say(Tr("No message is selected; nothing to delete."));
        return kExitDone;
    }
    const CDeletionSummary summary = SummarizeDeletion(doc.m_MailArray, chosen);
    // The plan is shown also under -q when a question is to be asked about it.
    const bool asks = !request.yes && !request.dryRun;
    if (!request.quiet || asks) {
        WriteRows(out, CCliRequest::Format::Table, Rows(doc, chosen));
        out << Printf(TrN("%d message selected, %s in all.", "%d messages selected, %s in all.",
                          summary.count),
                      summary.count, ShortSize(summary.octets).c_str())
            << "\n"
            << std::flush;
    }
    if (request.dryRun) {
        ui.Say(Tr("Dry run: nothing deleted."));
        return kExitDone;
    }
    if (!request.yes) {
        // Refuses before any mark is set, so a run from a script without --yes leaves the mailbox
        // alone.
        if (!HasTerminal()) {
            ui.Say(Tr("spoolix-cli: not deleting: there is no terminal to ask on (give --yes to "
                      "delete without asking)"),
                   true);
            return kExitUsage;
        }
        const bool agreed =
            AskYes(Printf(TrN("Delete this message from the server? [y/N] ",
                              "Delete these %d messages from the server? [y/N] ", summary.count),
                          summary.count));
        // Looked at before the answer: an interrupt at the question must end with 130, not with
        // the status 1 of a plain no.
        if (InterruptSignal() != 0) return Interrupted(ui, Tr("interrupted: nothing deleted"));
        if (!agreed) {
            ui.Say(Tr("Nothing deleted."));
            return kExitKept;
        }
    }
    // DeleteMarkedMail works on the marks, not on a list given to it, so old marks are cleared
    // before the chosen records are marked. The copy choice must also be in place before the pass
    // starts.
    doc.ClearMarks();
    for (int index : chosen) doc.SetMark(index, true);
    if (!request.saveDir.empty()) doc.SetCopyChoice({true, request.saveDir});
    doc.DeleteMarkedMail();
    const CSpoolixDoc::CDeletionEnd& end = doc.LastDeletion();
    // A signal alone does not decide: if the pass ran to the end, QUIT had gone out and the counts
    // below must be reported. Only an unfinished pass may be said to have deleted nothing.
    if (InterruptSignal() != 0 && !end.ranToTheEnd)
        return Interrupted(ui, InterruptedNothingDeleted());
    // Here no signal came, yet the pass stopped early: a cancelled pass ends with 130, other
    // endings with 3.
    if (!end.ranToTheEnd)
        return end.end == CSpoolixDoc::Ending::Cancelled ? kExitInterrupted : kExitServer;
    const CDeletionCount& count = end.count;
    ui.Say(Printf(TrN("Deleted %d of %d message.", "Deleted %d of %d messages.", summary.count),
                  count.deleted, summary.count));
    if (count.elsewhere > 0) {
        ui.Say(Printf(TrN("%d message was gone already (deleted elsewhere).",
                          "%d messages were gone already (deleted elsewhere).", count.elsewhere),
                      count.elsewhere),
               true);
    }
    if (count.kept > 0)
        ui.Say(Printf(TrN("%d message was kept on the server.",
                          "%d messages were kept on the server.", count.kept),
                      count.kept),
               true);
    if (!request.saveDir.empty() && count.deleted > 0) {
        ui.Say(Printf(Tr("Copies of the deleted messages are in %s."), request.saveDir.c_str()));
    }
    // Unknown outcomes take precedence over kept ones: with 5 selected, 3 deleted, 1 kept and 1
    // unknown, the status is 4, not 1. An interrupt during the check outranks both and gives 130.
    if (count.unknown > 0) {
        ui.Say(Printf(TrN("spoolix-cli: for %d message it is not known whether the server deleted "
                          "it (list again to see)",
                          "spoolix-cli: for %d messages it is not known whether the server deleted "
                          "them (list again to see)",
                          count.unknown),
                      count.unknown),
               true);
        if (InterruptSignal() != 0) {
            ui.Say(
                Tr("spoolix-cli: interrupted after QUIT, while checking what the server deleted"),
                true);
            return kExitInterrupted;
        }
        return kExitUnknown;
    }
    if (InterruptSignal() != 0) {
        // QUIT had gone out: what the server did is what was said above.
        ui.Say(Tr("spoolix-cli: interrupted after QUIT, while checking what the server deleted"),
               true);
        return kExitInterrupted;
    }
    // Messages deleted elsewhere count as not done by this run: 4 deleted and 1 gone already, of
    // 5, gives 1; all 5 deleted gives 0.
    return count.kept > 0 || count.elsewhere > 0 ? kExitKept : kExitDone;
}

int Show(const CCliRequest& request, CSpoolixDoc& doc, CCliUi& ui, std::ostream& out,
         const HtmlToText& htmlToText) {
    const int index = FindMessage(doc, request);
    if (index < 0) {
        ui.Say(Tr("spoolix-cli: no such message on the server"), true);
        return kExitKept;
    }
    // Fetches the message anew, since the listing asked for a limited number of body lines. A null
    // result without an interrupt ends with status 1.
    const std::unique_ptr<CMailHeader> whole = doc.FetchWholeMail(index);
    if (InterruptSignal() != 0) return Interrupted(ui, InterruptedNothingDeleted());
    if (!whole) return kExitKept;
    CReadableRequest readable;
    readable.withBody = true;
    // No limit on the lines, so the whole body is printed.
    readable.requestedLines = INT_MAX;
    // No control character of the message reaches the terminal.
    out << PaneText(ReadableMailText(*whole, readable, htmlToText)) << std::flush;
    return kExitDone;
}

int Save(const CCliRequest& request, CSpoolixDoc& doc, CCliUi& ui) {
    const int index = FindMessage(doc, request);
    if (index < 0) {
        ui.Say(Tr("spoolix-cli: no such message on the server"), true);
        return kExitKept;
    }
    // SaveMail takes no path, so the user interface object must hold it before the call.
    ui.SetSavePath(request.output);
    const bool saved = doc.SaveMail(index);
    if (InterruptSignal() != 0)
        return Interrupted(ui, Tr("interrupted: the message was not saved"));
    if (!saved) return kExitKept;
    ui.Say(Printf(Tr("Saved message %d to %s."), doc.GetMail(index)->m_nNumber,
                  request.output.c_str()));
    return kExitDone;
}

}  // namespace

// Returns one of the kExit values, which main can pass on as the process status.
int RunCommand(const CCliRequest& request, std::ostream& out, std::ostream& err,
               const HtmlToText& htmlToText) {
    // The option travels through the environment and replaces a value already there. It is set
    // before the document exists, so it holds for the whole run.
    if (!request.passwordCommand.empty()) {
        setenv(kPasswordCommandVariable, request.passwordCommand.c_str(), 1);
    }
    if (request.noPipelining) setenv("SPOOLIX_PIPELINING", "0", 1);
    CCliUi::Options options;
    options.quiet = request.quiet;
    // Progress is for a terminal; with the error stream sent to a file or a pipe it stays off.
    options.progress = isatty(STDERR_FILENO) != 0;
    CCliUi ui(err, options, CancelFromSignal);
    // Without this early test a bad folder would come to light only after the listing and the
    // question.
    if (!request.saveDir.empty()) {
        // A folder that cannot take the copies is said before anything is listed.
        CMaildir maildir(request.saveDir, SystemFiles());
        std::string failure;
        if (!maildir.Prepare(&failure)) {
            ui.Say(Printf(Tr("spoolix-cli: --save: the folder cannot take copies: %s"),
                          TerminalText(failure).c_str()),
                   true);
            return kExitUsage;
        }
    }
    CSettings settings;
    settings.m_strServer = request.server;
    settings.m_strUser = request.user;
    settings.m_nBodyLines = request.lines;
    settings.m_nTimeout = request.timeout;
    CSpoolixDoc doc(settings, ui);
    // Declared after the document, so it is destroyed first and clears the pointer while the
    // document still exists. The handlers are installed last and thus find the pointer set.
    CDocScope scope(doc);
    InstallInterruptHandlers(CancelFromSignal);

    const int listed = List(doc, ui);
    const bool empty = doc.LastListing().noMail;
    if (listed != kExitDone) {
        // What came before a failure is still shown: it is what the server said.
        if (request.command == CCliRequest::Command::List && listed == kExitServer &&
            doc.GetRecordCount() > 0) {
            WriteRows(
                out, request.format,
                Rows(doc, SelectRecords(doc.m_MailArray, request.selection, std::time(nullptr))));
            ui.Say(Tr("spoolix-cli: the listing is not complete"), true);
        }
        return listed;
    }
    if (empty) ui.Say(Tr("The mailbox is empty."));
    // After an empty mailbox the command still runs: delete finds nothing selected and returns 0,
    // while show and save find no such message and return 1.
    switch (request.command) {
        case CCliRequest::Command::List:
            WriteRows(
                out, request.format,
                Rows(doc, SelectRecords(doc.m_MailArray, request.selection, std::time(nullptr))));
            return kExitDone;
        case CCliRequest::Command::Delete:
            return Delete(request, doc, ui, out);
        case CCliRequest::Command::Show:
            return Show(request, doc, ui, out, htmlToText);
        case CCliRequest::Command::Save:
            return Save(request, doc, ui);
    }
    // Reached only by a command value outside the cases above.
    return kExitUsage;
}
