// The program's single document: the table of messages from the last
// listing, the POP3 client through which every conversation runs, and the
// flags that decide which commands are enabled and what the preview shows.
//
// A pass (the listing or the verified deletion, each in a file of its own)
// runs synchronously from its first command to QUIT; the document shows the
// wait cursor around it, reports its failures in message boxes and applies
// its outcome to the table, which only the document owns. A pass that fails
// or is cancelled closes its connection at once, without QUIT.
//
// CancelPass, called from the window while a pass runs (its waits keep the
// window alive), stops the pass within 50 ms: a cancelled listing keeps the
// records made so far as a listing that can be acted on; a deletion
// cancelled before QUIT changes neither the server nor the table, marks
// included; one cancelled after QUIT (while its outcome is being checked)
// keeps the rows whose fate it could not learn, flagged.
//
// View-update hints: 0 when the table changed (views rebuild, the preview
// empties), -1 when the body display or the readable view was switched, n (from the list view)
// when message n became current, and kHintRecordsAdded while a listing
// fills the table the views show: records were added at its end since the
// views were last told (told at the first record, then at most every
// 100 ms). The views may show and read those records at once; nothing else
// of the table changes until the pass ends, when hint 0 follows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fw/Document.h"
#include "fw/UiServices.h"
#include "mailbox/DeletionCopies.h"
#include "mailbox/DeletionPass.h"
#include "mailbox/FailureLead.h"
#include "mailbox/FileSystem.h"
#include "mailbox/MailTable.h"
#include "mailbox/MarkCarrier.h"
#include "mailbox/PassStatus.h"
#include "mailbox/Settings.h"
#include "net/Pop3.h"

class CSpoolixDoc : public CDocument {
public:
    static constexpr long kHintRecordsAdded = -2;
    // The least time between two kHintRecordsAdded of a listing.
    static constexpr std::chrono::milliseconds kRecordBatchPeriod{100};

    // settings and ui stand in for the application object and the main
    // window; both outlive the document.
    CSpoolixDoc(CSettings& settings, IUiServices& ui);
    ~CSpoolixDoc() override;

    bool m_bShowBody = false;
    // The preview decodes header and body (MIME, charsets) for reading.
    bool m_bReadable = false;
    // Some record of the table was read on the server; false whenever the
    // table is emptied.
    bool m_bHasRead = false;
    CMailTable m_MailArray;
    CPop3 m_Pop3;
    bool m_bConnected = false;

    void DeleteContents() override;
    // The automatic connection at start-up; the path is not used.
    bool OnOpenDocument(const char* path) override;

    // The connect flow: the login dialog when forced or when server, user ID
    // or password is empty, then the listing. When the server refuses the
    // login, the dialog opens again with the values given (its box first).
    void ConnectToServer(bool forceDialog);
    // The listing pass; true when the table holds a complete listing.
    bool CheckMail();
    // Frees every record and clears m_bHasRead with them.
    void ClearMailList();
    int GetMailCount() const { return m_MailArray.GetSize(); }
    // The body lines each TOP of the listing asked for.
    int GetBodyLineCount() const { return m_MailArray.GetBodyLines(); }
    // The records held: entries 0 to GetRecordCount() - 1 (see CMailTable).
    int GetRecordCount() const { return m_MailArray.GetRecordCount(); }
    CMailHeader* GetMail(int index) const { return m_MailArray.GetAt(index); }

    // Lists the mailbox again while connected, into a table of its own: on
    // success it replaces the table and the views keep the marks, the
    // current row and the order of the messages still there; on a failure
    // the table and the list stay as they were. An empty mailbox ends the
    // connection, as it does for Connect. True when the table was replaced
    // by a listing.
    bool RefreshMail();

    // During the rebuild hint that ends a pass: where each message of the
    // table before the pass is now. Null at every other time.
    const CCarryOver* GetCarryOver() const { return m_bCarrying ? &m_carryOver : nullptr; }

    // The delete marks. The document holds them, in its records, and
    // nothing else does: the list shows and changes them only through these
    // calls, and a deletion acts on the records marked when it starts.
    // Indexes without a record are passed over.
    void SetMark(int index, bool marked);
    bool IsMarked(int index) const;
    int GetMarkedCount() const;
    void ClearMarks();
    // Sets the delete mark of the record at index; always true.
    bool MarkForDeletion(int index);
    // The verified deletion pass over the marked records; true when it
    // ended without a message box.
    bool DeleteMarkedMail();
    // Asks the user to confirm the deletion of the records at request (table
    // indexes), saying how many messages and bytes they are, and whether a
    // copy of each is to be kept first; true on OK. The choice of copies and
    // folder lasts for the run (copies are off at first).
    bool ConfirmDeletion(const std::vector<int>& request);
    const CCopyChoice& GetCopyChoice() const { return m_copyChoice; }
    void SetCopyChoice(CCopyChoice choice) { m_copyChoice = std::move(choice); }
    // The calls copies and saved messages are written through (the
    // system's unless a test puts in others); files outlives the document.
    void SetFileSystem(CFileSystem& files) { m_pFiles = &files; }

    // Saves the message of record index into a file the user chooses (the
    // name suggested from its date and subject): RETR streamed to the file,
    // with progress and a stop, the message checked as a deletion checks it.
    // The list and the server stay as they are. True when it was saved.
    bool SaveMail(int index);
    // The message of record index fetched whole (RETR), checked as a
    // deletion checks it: a record whose header and body are the whole
    // message's, for reading; null when the user declined (a message above
    // kAskAboveOctets is asked about first), stopped, or a box said why not.
    // The table keeps the record as listed.
    std::unique_ptr<CMailHeader> FetchWholeMail(int index);
    static constexpr int64_t kAskAboveOctets = 10 * 1024 * 1024;

    // 続きを取得: more body lines of one message for the preview, kept
    // beside its record; the record (its listed lines, what the deletion
    // compares) is not touched. They last as long as the record, and a
    // refresh carries them to the same message.
    struct CFetchedLines {
        std::string m_strBody;  // the body lines, as TOP gave them
        int m_nRequestedLines = 0;
        int m_nLinesCut = 0;  // of them, lines kept cut for their length
    };
    // The lines fetched for a record; null when none were.
    const CFetchedLines* GetFetchedLines(const CMailHeader* record) const;
    // The body lines the preview shows of a record: the fetched ones, else
    // its own; and how many TOP asked for.
    const std::string& ShownBody(const CMailHeader& record) const;
    // How many of the lines the preview shows of a record were kept cut.
    int ShownLinesCut(const CMailHeader& record) const;
    int ShownBodyLines(const CMailHeader& record) const;
    // The message the preview shows (its table index; -1 for none), which
    // 続きを取得 acts on. The preview pane tells it.
    void SetPreviewMail(int index) { m_nPreviewMail = index; }
    int GetPreviewMail() const { return m_nPreviewMail; }
    // Whether 続きを取得 can fetch more of the record at index: connected,
    // no pass running, and its body cut before the bound of lines.
    bool CanFetchMoreLines(int index) const;
    // The short conversation for more lines of the record at index; true
    // when they were fetched (the views are told with hint -1).
    bool FetchMoreLines(int index);

    // What the last listing and the last deletion came to, for a caller
    // that reports it in a way of its own (the command line's exit status).
    enum class Ending { NotRun, Done, Failed, Cancelled };
    struct CListingEnd {
        Ending end = Ending::NotRun;
        bool noMail = false;  // the server said the mailbox is empty
    };
    struct CDeletionEnd {
        Ending end = Ending::NotRun;
        // The pass got past QUIT (or sent no DELE): count says what became
        // of the messages. Otherwise the server deleted nothing.
        bool ranToTheEnd = false;
        CDeletionCount count;
    };
    const CListingEnd& LastListing() const { return m_lastListing; }
    const CDeletionEnd& LastDeletion() const { return m_lastDeletion; }

    // Asks the running pass to stop; nothing when no pass runs.
    void CancelPass();
    bool IsPassRunning() const { return m_bPassRunning; }

    // Commands (also reachable through command routing).
    void OnFileConnect();
    void OnFileDisconnect();
    void OnFileRefresh();
    void OnViewShowBody();
    void OnViewReadable();
    void OnEditDeleteRead();
    void OnViewFetchMore();

private:
    enum class PassEnd { Done, Failed, Cancelled };
    // Runs body as a pass with the cancel flag armed; a failure or a cancel
    // closes the connection before anything is shown, and a failure is then
    // reported in a box that opens with lead(), what it means for the
    // mailbox.
    // postscript, when given, adds a paragraph of its own at the end.
    PassEnd RunPass(const std::function<void()>& body, const std::function<std::string()>& lead,
                    const std::function<std::string()>& postscript = {});
    // The deletion of the records at request (table indexes), with copies
    // when they are chosen. A folder for copies that cannot be used is said
    // in a box, and nothing is done (Cancelled).
    PassEnd RunDeletion(const std::vector<int>& request);
    void SetStatus(const std::string& text);
    // The login dialog filled from the settings; OK copies its values back.
    bool AskLogin();
    // Hint 0, with carry telling the views what became of the rows.
    void UpdateAfterPass(CCarryOver carry);
    // RETR of the message of record index into data, as a pass; the
    // outcome is said in a box unless the message came (box names what
    // the fetch was for: saving or showing). Done only when it came.
    PassEnd RunFetch(int index, IRetrievedData& data, const char* notDone);
    // Sets m_bHasRead when a record of the table was read on the server.
    void NoteReadRecords();
    // Drops, renumbers and reorders the records as the deletion pass found
    // the server; gives each former entry's index now (-1 when it left).
    std::vector<int> ApplyDeletion(const CDeletionPass::Result& outcome);
    // What became of the records at request (indexes before the pass).
    CDeletionCount CountOutcome(const std::vector<int>& request,
                                const CDeletionPass::Result& outcome,
                                const CCarryOver& carry) const;

    CSettings& m_settings;
    IUiServices& m_ui;
    CCopyChoice m_copyChoice{false, DefaultCopyFolder()};
    CFileSystem* m_pFiles = &SystemFiles();
    CCarryOver m_carryOver;
    bool m_bCarrying = false;
    std::atomic<bool> m_bCancelRequested{false};
    std::atomic<bool> m_bPassRunning{false};
    // The marked records of the table as it was at version m_nCountedAt
    // (0: not counted), kept up by SetMark and ClearMarks: the window asks
    // for the count at every update of its commands.
    mutable int m_nMarkedCount = 0;
    mutable uint64_t m_nCountedAt = 0;
    // What the failure of the running or last pass told of its cause.
    CFailureCause m_failureCause;
    // The status text of the last listing when it was cancelled or failed
    // part way, else empty.
    std::string m_strStoppedAt;
    // What the last listing has to say at its end otherwise, or empty.
    std::string m_strListingNote;
    // Forgets the fetched lines of records no longer in the table.
    void ForgetFetchedLinesOfGoneRecords();
    std::map<const CMailHeader*, CFetchedLines> m_fetchedLines;
    int m_nPreviewMail = -1;
    CListingEnd m_lastListing;
    CDeletionEnd m_lastDeletion;
    static Ending EndingOf(PassEnd end);
};
