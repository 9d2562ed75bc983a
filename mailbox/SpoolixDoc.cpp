/*
 * Holds the mailbox as the user sees it, a table of message records with marks and extra body
 * lines, and runs the conversations with the POP3 server that fill or change it. Each conversation
 * goes through RunPass, which turns exceptions into a PassEnd and a box; the caller then changes
 * the table, hands the views a map from old rows to new ones through UpdateAfterPass, and as a
 * rule sets the status line last. The passes share m_Pop3 and the cancel flag, so two must not
 * overlap. Fetched lines are keyed by record address and have to be dropped or moved whenever
 * records are.
 */
#include "mailbox/SpoolixDoc.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "fw/Commands.h"
#include "fw/Text.h"
#include "mail/CodePage.h"
#include "mail/ReadableMail.h"
#include "mailbox/DeletionPass.h"
#include "mailbox/DeletionSummary.h"
#include "mailbox/FailureLead.h"
#include "mailbox/ListingPass.h"
#include "mailbox/Maildir.h"
#include "mailbox/MessageFetch.h"
#include "mailbox/MoreLinesPass.h"
#include "mailbox/PassStatus.h"
#include "mailbox/RecordBatches.h"
#include "mailbox/PasswordCommand.h"
#include "mailbox/SavedMessage.h"
#include "mailbox/WholeMessage.h"
#include "net/BlockingSocketException.h"

namespace {

// These texts go through Sjis or FormatSjis before they are shown, as the user interface takes
// CP932. The placeholders have to match the arguments at the call in number, order and type.
const char kTitleNotConnected[] = "未接続";
const char kTitleConnected[] = " <%s@%s> に接続中";
const char kNoMail[] = "あなた宛のメールはありません";
const char kConfirmDelete[] = "削除されたメールは二度と復活できません!!\nメールを削除しますか?";
const char kStatusListingCancelled[] = "ヘッダ情報の取得を中止しました (%d/%d)";
const char kStatusListingStopped[] = "ヘッダ情報の取得は途中で止まりました (%d/%d)";
const char kStatusListingQuitFailed[] =
    "一覧はすべて取得しました (サーバーがQUITに正しく答えませんでしたが、メールは変わっていません)";
const char kStatusConnectCancelled[] = "接続を中止しました";
const char kStatusDeletionCancelled[] = "メールの削除を中止しました";
const char kDeletionCancelled[] =
    "メールの削除を中止しました\r\nサーバーのメールは1通も削除されていません";
const char kStatusRefreshCancelled[] = "一覧の更新を中止しました。一覧は更新前のままです";
const char kOutOfMemory[] = "メモリが足りません\nサーバーとの通信を中止しました";
const char kCopyFolderUnusable[] =
    "削除する前のコピーを保存するフォルダーが使えないため、メールは削除していません。"
    "コピーを保存しないか、別のフォルダーを選んでください。";
const char kStatusCopiesKept[] = "削除する前のコピーを %d 通、%s に保存しました";
const char kFetchFailed[] = "メールを受信できませんでした。サーバーのメールは変わっていません。";
const char kFetchGone[] =
    "このメールはサーバー上で見つかりません (他で削除されたか、サーバーがIDを変えました)。";
const char kFetchChanged[] = "このメールは一覧を取得した時と内容が違います。";
const char kFetchRefused[] = "サーバーがメールの受信(RETR)を拒否しました: %s";
const char kListAgainToFetch[] = "最新の状態に更新してから、やり直してください。";
const char kNotSaved[] = "メールを保存しませんでした。";
const char kNotShown[] = "メールの全文を表示しませんでした。";
const char kSaveFailed[] = "メールをファイルに保存できませんでした。";
const char kStatusSaved[] = "メールを保存しました: %s";
const char kStatusSaveCancelled[] = "メールの保存を中止しました";
const char kStatusWholeCancelled[] = "メールの受信を中止しました";
const char kStatusWholeShown[] = "メールの全文を表示しています (%s)";
const char kAskLarge[] = "このメールは %s あります。全文を受信しますか?";
const char kTooLargeToShow[] =
    "このメールは %s あり、大きすぎて表示できません。メールを保存(Ctrl+S)で保存してから"
    "開いてください。";
const char kStatusMoreLines[] = "本文の先頭 %d 行を取得しました";
const char kStatusWholeBody[] = "本文を最後まで取得しました";
const char kStatusMoreLinesCancelled[] = "続きの取得を中止しました";
const char kMessageChanged[] =
    "このメールはサーバー上で一覧を取得した時と変わっているか、なくなっています。"
    "続きは取得していません。\r\n最新の状態に更新してください。";
// The text lines a fetch of more lines wants to show at least.
constexpr int kWantedTextLines = 10;

}  // namespace

// The settings and the UI services are held by reference and must outlive the document. The update
// handlers read the document's state each time they are called, so a command's state follows
// m_bConnected, m_bHasRead and the rest without being told.
CSpoolixDoc::CSpoolixDoc(CSettings& settings, IUiServices& ui) : m_settings(settings), m_ui(ui) {
    OnCommand(ID_FILE_CONNECT, [this] { OnFileConnect(); });
    OnUpdateCommandUI(ID_FILE_CONNECT, [this](CCmdUI& cmd) { cmd.Enable(!m_bConnected); });
    OnCommand(ID_FILE_DISCONNECT, [this] { OnFileDisconnect(); });
    OnCommand(ID_FILE_REFRESH, [this] { OnFileRefresh(); });
    OnUpdateCommandUI(ID_FILE_REFRESH, [this](CCmdUI& cmd) { cmd.Enable(m_bConnected); });
    OnUpdateCommandUI(ID_FILE_DISCONNECT, [this](CCmdUI& cmd) { cmd.Enable(m_bConnected); });
    OnCommand(ID_VIEW_SHOW_BODY, [this] { OnViewShowBody(); });
    OnUpdateCommandUI(ID_VIEW_SHOW_BODY, [this](CCmdUI& cmd) {
        cmd.Enable(true);
        cmd.SetCheck(m_bShowBody ? 1 : 0);
    });
    OnCommand(ID_VIEW_READABLE, [this] { OnViewReadable(); });
    OnUpdateCommandUI(ID_VIEW_READABLE, [this](CCmdUI& cmd) {
        cmd.Enable(true);
        cmd.SetCheck(m_bReadable ? 1 : 0);
    });
    OnCommand(ID_EDIT_DELETE_READ, [this] { OnEditDeleteRead(); });
    OnUpdateCommandUI(ID_EDIT_DELETE_READ, [this](CCmdUI& cmd) { cmd.Enable(m_bHasRead); });
    OnCommand(ID_VIEW_FETCH_MORE, [this] { OnViewFetchMore(); });
    OnUpdateCommandUI(ID_VIEW_FETCH_MORE, [this](CCmdUI& cmd) {
        cmd.Enable(m_bShowBody && CanFetchMoreLines(m_nPreviewMail));
    });
}

CSpoolixDoc::~CSpoolixDoc() { ClearMailList(); }

// Brings the document back to "not connected": table, title and flag go together, so that the
// commands which need a connection are disabled with the list they work on.
void CSpoolixDoc::DeleteContents() {
    ClearMailList();
    SetTitle(Sjis(kTitleNotConnected));
    m_bConnected = false;
    CDocument::DeleteContents();
}

// The path is ignored, as the content comes from the server. The automatic connection is used up
// by the first call, whatever became of it; opening again just empties the document.
bool CSpoolixDoc::OnOpenDocument(const char* /*path*/) {
    DeleteContents();
    if (m_settings.m_bAutoConnect) {
        ConnectToServer(false);
        m_settings.m_bAutoConnect = false;
    }
    return false;
}

// With forceDialog false the dialog is skipped on the first round if server, user and a source for
// the password are there. A retry forces it, since trying the same refused login again would loop
// without end.
void CSpoolixDoc::ConnectToServer(bool forceDialog) {
    // A refused login opens the dialog again, with what was typed, until
    // the login succeeds, fails otherwise, or the dialog is cancelled.
    for (bool dialog = forceDialog;; dialog = true) {
        // An empty password is asked for, unless a command gives it.
        if (dialog || m_settings.m_strServer.empty() || m_settings.m_strUser.empty() ||
            (m_settings.m_strPassword.empty() && PasswordCommand().empty())) {
            if (!AskLogin()) return;
        }
        SetTitle(FormatSjis(kTitleConnected, m_settings.m_strUser.c_str(),
                            m_settings.m_strServer.c_str()));
        if (CheckMail()) {
            m_bConnected = true;
            // Copied before the views are updated, so that the text can be set again after them.
            const std::string status = m_strStoppedAt.empty() ? m_strListingNote : m_strStoppedAt;
            // The rows shown while the table filled are its rows: they
            // stand, and the one the user went to meanwhile stays current.
            CCarryOver listed = UnchangedTable(GetRecordCount());
            listed.m_bRowsShown = true;
            UpdateAfterPass(std::move(listed));
            // Where a listing stopped, or what it has to say, stays in view
            // over the list's text.
            if (!status.empty()) SetStatus(status);
            return;
        }
        SetTitle(Sjis(kTitleNotConnected));
        if (!LoginWasRefused(m_Pop3.GetProgress())) return;
    }
}

// The dialog works on a copy of the settings; cancelling it leaves them untouched.
bool CSpoolixDoc::AskLogin() {
    CLoginFields fields{m_settings.m_strServer, m_settings.m_strUser, m_settings.m_strPassword,
                        m_settings.m_nBodyLines, m_settings.m_nTimeout};
    if (!m_ui.RunLoginDialog(fields)) return false;
    m_settings.m_strUser = fields.m_strUser;
    m_settings.m_strPassword = fields.m_strPassword;
    m_settings.m_strServer = fields.m_strServer;
    m_settings.m_nBodyLines = fields.m_nBodyLines;
    m_settings.m_nTimeout = fields.m_nTimeout;
    return true;
}

void CSpoolixDoc::SetStatus(const std::string& text) { m_ui.SetStatusText(text); }

// The row map is there for the views only while UpdateAllViews runs. It is cleared right after, so
// that a later, unrelated update cannot apply an old map to a table it no longer fits.
void CSpoolixDoc::UpdateAfterPass(CCarryOver carry) {
    m_carryOver = std::move(carry);
    m_bCarrying = true;
    UpdateAllViews(nullptr, 0);
    m_bCarrying = false;
    m_carryOver = CCarryOver();
}

// Runs one conversation and reports how it ended. A failure is told to the user here, so callers
// add no box of their own for PassEnd::Failed; a cancelled pass gets no box and is left to the
// caller. The lead is a function because its text depends on how far the conversation had come
// when it broke off.
CSpoolixDoc::PassEnd CSpoolixDoc::RunPass(const std::function<void()>& body,
                                          const std::function<std::string()>& lead,
                                          const std::function<std::string()>& postscript) {
    m_bCancelRequested = false;
    m_bPassRunning = true;
    m_failureCause = CFailureCause();
    m_Pop3.SetCancelFlag(&m_bCancelRequested);
    PassEnd end = PassEnd::Done;
    std::string failure;
    try {
        body();
    } catch (const CCancelledException&) {
        end = PassEnd::Cancelled;
    } catch (const CBlockingSocketException& e) {
        char text[1024];
        e.GetErrorMessage(text, sizeof text);
        // Set before lead() is called, since the lead functions of several callers read
        // m_failureCause.
        m_failureCause = CauseOf(e, m_settings.m_strServer, m_settings.m_nTimeout);
        failure = WithLead(lead(), text);
        end = PassEnd::Failed;
    } catch (const std::bad_alloc&) {
        failure = WithLead(lead(), Sjis(kOutOfMemory));
        end = PassEnd::Failed;
    }
    // A real server keeps the mailbox locked while the connection lasts.
    if (end != PassEnd::Done) m_Pop3.Abandon();
    m_Pop3.SetCancelFlag(nullptr);
    m_bPassRunning = false;
    // Asked for only now, after the pass has ended, so that it can tell what was really done, such
    // as the copies written. An empty function means there is nothing to add.
    if (end == PassEnd::Failed && postscript) failure += "\r\n\r\n" + postscript();
    if (end == PassEnd::Failed) AfxMessageBox(m_ui, failure, MB_OK);
    return end;
}

// Merely raises the flag; the pass ends when the conversation notices it and CCancelledException
// reaches RunPass. RunPass lowers the flag at its start, so a request never carries over into the
// next pass.
void CSpoolixDoc::CancelPass() {
    if (m_bPassRunning) m_bCancelRequested = true;
}

// Fills the table from the server for a new connection. True means there is a list to work with,
// which may be an incomplete one: stopped after 35 of 200 messages, it returns true and the status
// shows (35/200).
bool CSpoolixDoc::CheckMail() {
    CWaitCursor wait(m_ui);
    // The views show the table as it fills: none may keep rows of the old one.
    const bool shown = GetRecordCount() > 0;
    ClearMailList();
    if (shown) UpdateAllViews(nullptr, 0);
    CListingPass::Outcome outcome = CListingPass::Outcome::NoMail;
    CListingPass pass(m_Pop3, m_settings, m_ui);
    // The records fetched so far show in batches while the pass runs.
    std::optional<CRecordBatches> batches;
    bool told = false;
    // told records that the views have seen rows of this listing. It is declared before the
    // callback that refers to it and is read again when the function is left.
    batches.emplace(kRecordBatchPeriod, [this, &told] {
        told = true;
        UpdateAllViews(nullptr, kHintRecordsAdded);
    });
    pass.SetRecordHook([&batches] { batches->Added(); });
    const PassEnd end = RunPass([&] { outcome = pass.Run(m_MailArray); },
                                [this] {
                                    return ListingFailureLead(m_Pop3.GetProgress(), false,
                                                              GetRecordCount(), GetMailCount(),
                                                              m_failureCause);
                                });
    // outcome starts as NoMail and keeps that value if the pass throws, so "no mail" may be
    // concluded only from a pass that was done.
    m_lastListing = {EndingOf(end), end == PassEnd::Done && outcome == CListingPass::Outcome::NoMail};
    if (m_lastListing.noMail) AfxMessageBox(m_ui, Sjis(kNoMail), MB_OK | MB_ICONINFORMATION);
    batches.reset();
    // Rows shown of records the listing then dropped go with them.
    struct EmptiedRows {
        CSpoolixDoc& doc;
        const bool& told;
        // A destructor, because the function has several returns and one of them empties the table
        // first. It runs after that, so it sees the final record count.
        ~EmptiedRows() {
            if (told && doc.GetRecordCount() == 0) doc.UpdateAllViews(nullptr, 0);
        }
    } emptied{*this, told};
    NoteReadRecords();
    m_strStoppedAt.clear();
    m_strListingNote = pass.Note();
    // What was listed before a stop or a failure is a listing to work with,
    // as far as it goes; the status line says where it stopped.
    const int size = m_MailArray.GetSize();
    const int got = GetRecordCount();
    if (end == PassEnd::Cancelled) {
        m_strStoppedAt = size > 0 ? FormatSjis(kStatusListingCancelled, got, size)
                                  : Sjis(kStatusConnectCancelled);
        SetStatus(m_strStoppedAt);
        return size > 0;
    }
    if (end == PassEnd::Failed) {
        // Without a single record there is nothing to keep, so the connection counts as failed and
        // ConnectToServer may ask for the login again.
        if (got == 0) {
            ClearMailList();
            SetStatus(ListingFailedStatus(false));
            return false;
        }
        // Fewer records than table entries means the listing broke off. With all of them there,
        // what failed came after the last record, and the list is complete.
        if (got < size) {
            m_strStoppedAt = FormatSjis(kStatusListingStopped, got, size);
        } else {
            m_strListingNote = Sjis(kStatusListingQuitFailed);
        }
        SetStatus(m_strStoppedAt.empty() ? m_strListingNote : m_strStoppedAt);
        return true;
    }
    if (end == PassEnd::Done && !m_strListingNote.empty()) {
        m_strListingNote = WithNote(ListedStatus(GetRecordCount()), m_strListingNote);
    }
    SetStatus(m_strListingNote.empty() ? ListedStatus(GetRecordCount()) : m_strListingNote);
    // An empty mailbox gives false as well, so ConnectToServer does not go on to the connected
    // state.
    return end == PassEnd::Done && outcome == CListingPass::Outcome::Listed;
}

// Lists into a table of its own and replaces m_MailArray only after success, so a failed or
// cancelled refresh costs the user neither rows, marks nor fetched lines.
bool CSpoolixDoc::RefreshMail() {
    if (!m_bConnected) return false;
    CWaitCursor wait(m_ui);
    CMailTable fresh;
    CListingPass::Outcome outcome = CListingPass::Outcome::NoMail;
    CListingPass pass(m_Pop3, m_settings, m_ui);
    const PassEnd end = RunPass(
        [&] { outcome = pass.Run(fresh); },
        [this] { return ListingFailureLead(m_Pop3.GetProgress(), true, 0, 0, m_failureCause); });
    // Failed or stopped, the mailbox is as it was: so are the table and the list.
    if (end == PassEnd::Cancelled) {
        SetStatus(Sjis(kStatusRefreshCancelled));
        return false;
    }
    if (end == PassEnd::Failed) {
        SetStatus(ListingFailedStatus(true));
        return false;
    }
    const bool listed = outcome == CListingPass::Outcome::Listed;
    if (!listed) {
        SetStatus(ListedStatus(0));
        AfxMessageBox(m_ui, Sjis(kNoMail), MB_OK | MB_ICONINFORMATION);
        // Taken before DeleteContents empties the table: the views need one entry for each old
        // row, here -1 for all of them, to learn that the rows are gone.
        const int size = GetRecordCount();
        DeleteContents();
        UpdateAfterPass(CCarryOver{std::vector<int>(size, -1), true});
        return false;
    }
    // From here to the swap m_MailArray is still the old table and fresh the new one; the
    // carry-over maps indexes of the first to indexes of the second.
    CCarryOver carry{MatchMessages(m_MailArray, fresh), true};
    // Lines fetched for a message go with it.
    std::map<const CMailHeader*, CFetchedLines> fetched;
    for (int i = 0; i < GetRecordCount(); ++i) {
        // The map's key is the address of the old record, which is about to go, so the lines are
        // filed again under the matching new record. Lines of a message without a match are left
        // behind.
        auto it = m_fetchedLines.find(GetMail(i));
        const CMailHeader* now = fresh.GetAt(carry.NewIndexOf(i));
        if (it != m_fetchedLines.end() && now) fetched[now] = std::move(it->second);
    }
    m_fetchedLines = std::move(fetched);
    // A mark goes only to the same message; the others are dropped, and said so.
    int dropped = 0;
    for (int i = 0; i < GetRecordCount(); ++i) {
        if (!IsMarked(i)) continue;
        if (CMailHeader* now = fresh.GetAt(carry.NewIndexOf(i))) {
            // Set directly on the new record, because SetMark works on m_MailArray, which is still
            // the old table here.
            now->m_bDelete = true;
        } else {
            ++dropped;
        }
    }
    // After the swap fresh holds the old records, and they are released before the views are
    // updated. The carry-over refers to rows by index, so it does not depend on them.
    std::swap(m_MailArray, fresh);
    fresh.RemoveAll();
    NoteReadRecords();
    UpdateAfterPass(std::move(carry));
    SetStatus(WithNote(RefreshedStatus(GetRecordCount(), dropped), pass.Note()));
    return true;
}

// Raises m_bHasRead but never lowers it; ClearMailList and OnEditDeleteRead do that. Call it after
// the table has been filled or replaced, or the command to delete read mail keeps a stale state.
void CSpoolixDoc::NoteReadRecords() {
    for (int i = 0; i < GetRecordCount(); ++i) {
        if (CMailHeader* record = GetMail(i); record && record->m_bRead) m_bHasRead = true;
    }
}

// The fetched lines must go with the records: their keys are record addresses, and a later record
// placed at the same address would otherwise show another message's body.
void CSpoolixDoc::ClearMailList() {
    m_fetchedLines.clear();
    m_MailArray.RemoveAll();
    m_bHasRead = false;
}

// Sets a mark in the table and nothing more; the server hears of it when DeleteMarkedMail runs.
bool CSpoolixDoc::MarkForDeletion(int index) {
    SetMark(index, true);
    return true;
}

// Leaves early if the mark already stands, so that the running count is not changed twice. The
// count is adjusted only while it belongs to the present table version; otherwise GetMarkedCount
// counts afresh. With 3 marked, removing one mark gives 2 without a walk over the table.
void CSpoolixDoc::SetMark(int index, bool marked) {
    CMailHeader* record = GetMail(index);
    if (!record || record->m_bDelete == marked) return;
    record->m_bDelete = marked;
    if (m_nCountedAt == m_MailArray.Version()) m_nMarkedCount += marked ? 1 : -1;
}

bool CSpoolixDoc::IsMarked(int index) const {
    const CMailHeader* record = GetMail(index);
    return record && record->m_bDelete;
}

// The count is kept together with the table version it was made for, and the table is walked again
// only when the version differs. Code that changes m_bDelete in m_MailArray without SetMark would
// leave the count wrong.
int CSpoolixDoc::GetMarkedCount() const {
    if (m_nCountedAt != m_MailArray.Version()) {
        m_nMarkedCount = 0;
        for (int i = 0; i < GetRecordCount(); ++i) m_nMarkedCount += IsMarked(i);
        m_nCountedAt = m_MailArray.Version();
    }
    return m_nMarkedCount;
}

void CSpoolixDoc::ClearMarks() {
    for (int i = 0; i < GetRecordCount(); ++i) SetMark(i, false);
}

// The verified deletion of what is marked now. A record leaves the table
// only once the server has carried out its DELE (its answer to QUIT, or,
// where the server has ids, the check after QUIT): a pass that fails or is
// cancelled before QUIT leaves the server's mailbox untouched, and so the
// table and the marks too. The pass acts on the records marked when it
// starts and on nothing else; the marks of the records that stay are left
// as they are, so the list shows what a later pass would act on.
bool CSpoolixDoc::DeleteMarkedMail() {
    return RunDeletion(MarkedIndexes(m_MailArray)) == PassEnd::Done;
}

// The dialog starts from the last choice about copies. A changed choice is kept only if the user
// agrees to the deletion, and RunDeletion then reads it from m_copyChoice.
bool CSpoolixDoc::ConfirmDeletion(const std::vector<int>& request) {
    CDeletionConfirmation confirmation;
    confirmation.m_strWarning = Sjis(kConfirmDelete);
    confirmation.m_strSummary = DeletionSummaryText(SummarizeDeletion(m_MailArray, request));
    confirmation.m_bKeepCopies = m_copyChoice.m_bKeepCopies;
    confirmation.m_strFolder = m_copyChoice.m_strFolder;
    if (!m_ui.ConfirmDeletion(confirmation)) return false;
    m_copyChoice = {confirmation.m_bKeepCopies, confirmation.m_strFolder};
    return true;
}

CSpoolixDoc::Ending CSpoolixDoc::EndingOf(PassEnd end) {
    switch (end) {
        case PassEnd::Done:
            return Ending::Done;
        case PassEnd::Failed:
            return Ending::Failed;
        case PassEnd::Cancelled:
            break;
    }
    return Ending::Cancelled;
}

CSpoolixDoc::PassEnd CSpoolixDoc::RunDeletion(const std::vector<int>& request) {
    CWaitCursor wait(m_ui);
    // Starts as a failure, which is what stands if the copy folder cannot be used and no pass is
    // run.
    m_lastDeletion = {Ending::Failed, false, {}};
    std::unique_ptr<CMaildir> maildir;
    std::unique_ptr<CDeletionCopies> copies;
    if (m_copyChoice.m_bKeepCopies) {
        maildir = std::make_unique<CMaildir>(m_copyChoice.m_strFolder, *m_pFiles);
        std::string failure;
        if (!maildir->Prepare(&failure)) {
            AfxMessageBox(m_ui, WithLead(Sjis(kCopyFolderUnusable), failure), MB_OK);
            // Reported as cancelled because nothing was asked of the server: the table is
            // unchanged, and callers have nothing to update.
            return PassEnd::Cancelled;
        }
        copies = std::make_unique<CDeletionCopies>(*maildir);
    }
    // Which copies were written, for every box that ends the pass.
    const auto copiesText = [&copies]() -> std::string {
        return copies ? CopiesWrittenText(*copies) : std::string();
    };
    CDeletionPass::Result outcome;
    PassEnd end = RunPass(
        [&] {
            CDeletionPass pass(m_Pop3, m_settings, m_ui);
            pass.KeepCopies(copies.get());
            outcome = pass.Run(m_MailArray, request);
        },
        [this] { return DeletionFailureLead(m_Pop3.GetProgress(), m_failureCause); },
        copies ? std::function<std::string()>(copiesText) : nullptr);
    m_lastDeletion.end = EndingOf(end);
    if (end == PassEnd::Cancelled) {
        std::string text = Sjis(kDeletionCancelled);
        if (copies) text += "\r\n\r\n" + copiesText();
        AfxMessageBox(m_ui, text, MB_OK | MB_ICONINFORMATION);
        SetStatus(Sjis(kStatusDeletionCancelled));
        return end;
    }
    // The map in which each row keeps its place; it stands if the pass failed, and is replaced
    // once there is an outcome to apply.
    CCarryOver carry = UnchangedTable(GetRecordCount());
    int arrivals = -1;
    // Remembered apart from end, which may become Failed below although the server has carried out
    // deletions. The table and the counts must follow the outcome in that case too.
    const bool ranToTheEnd = end == PassEnd::Done;
    if (ranToTheEnd) {
        // The indexes in the outcome are those of the table before the deletion, so the records
        // are flagged before ApplyDeletion moves them.
        for (int index : outcome.unconfirmed) {
            if (CMailHeader* record = GetMail(index)) record->m_bUnconfirmed = true;
        }
        carry.m_newIndexOf = ApplyDeletion(outcome);
        arrivals = outcome.arrivals;
        if (!outcome.failure.empty()) {
            const int unknown = static_cast<int>(outcome.unconfirmed.size());
            std::string text =
                WithLead(DeletionOutcomeLead(outcome.deleted, unknown), outcome.failure);
            if (copies) text += "\r\n\r\n" + copiesText();
            AfxMessageBox(m_ui, text, MB_OK);
            end = PassEnd::Failed;
        }
    }
    if (ranToTheEnd) {
        // Counted before UpdateAfterPass, which takes the row map away; the status text below is
        // made from the same count.
        m_lastDeletion = {EndingOf(end), true, CountOutcome(request, outcome, carry)};
    }
    const std::string status =
        ranToTheEnd ? DeletedStatus(m_lastDeletion.count, arrivals) : DeletionFailedStatus();
    UpdateAfterPass(std::move(carry));
    // Where the copies are, after what became of the messages.
    std::string note = outcome.note;
    // Also told when the pass failed, since copies may have been written before it broke off.
    if (copies && !copies->Written().empty()) {
        const std::string kept =
            FormatSjis(kStatusCopiesKept, static_cast<int>(copies->Written().size()),
                       Utf8ToSjis(maildir->Folder()).c_str());
        note = note.empty() ? kept : kept + Sjis("。") + note;
    }
    SetStatus(WithNote(status, note));
    return end;
}

// Splits the request into deleted, kept, unknown and elsewhere. An unconfirmed record may still
// have a row, so it is left out of kept and not counted twice. What remains is elsewhere: of 5
// requested, with 2 deleted, 1 kept and 1 unknown, that is 1.
CDeletionCount CSpoolixDoc::CountOutcome(const std::vector<int>& request,
                                         const CDeletionPass::Result& outcome,
                                         const CCarryOver& carry) const {
    CDeletionCount count;
    count.deleted = outcome.deleted;
    count.unknown = static_cast<int>(outcome.unconfirmed.size());
    for (int index : request) {
        const bool unknown = std::find(outcome.unconfirmed.begin(), outcome.unconfirmed.end(),
                                       index) != outcome.unconfirmed.end();
        if (carry.NewIndexOf(index) >= 0 && !unknown) ++count.kept;
    }
    const int requested = static_cast<int>(request.size());
    count.elsewhere = std::max(0, requested - count.deleted - count.kept - count.unknown);
    return count;
}

// Rebuilds the table from the fate of each record and returns the new index for each old one, -1
// for those that left. If the second of three records is dropped and the order stays, the result
// is 0, -1, 1.
std::vector<int> CSpoolixDoc::ApplyDeletion(const CDeletionPass::Result& outcome) {
    std::vector<std::unique_ptr<CMailHeader>> records = m_MailArray.TakeAll();
    struct Kept {
        std::unique_ptr<CMailHeader> record;
        int formerIndex;
    };
    std::vector<Kept> kept;
    for (size_t i = 0; i < records.size(); ++i) {
        // A record beyond the end of the fate list is kept, so a short list never loses a row. A
        // fate above zero is the record's new message number.
        const int fate = i < outcome.fate.size() ? outcome.fate[i] : CDeletionPass::kKeep;
        if (fate == CDeletionPass::kDrop) continue;
        if (fate > 0) records[i]->m_nNumber = fate;
        kept.push_back({std::move(records[i]), static_cast<int>(i)});
    }
    // New numbers can put the records in another order. The sort comes before the indexes are
    // given out, so that the map describes the final rows; formerIndex travels with each record
    // for that purpose.
    if (outcome.renumbered) {
        std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
            return a.record->m_nNumber < b.record->m_nNumber;
        });
    }
    std::vector<int> newIndexOf(records.size(), -1);
    std::vector<std::unique_ptr<CMailHeader>> table;
    for (Kept& entry : kept) {
        newIndexOf[entry.formerIndex] = static_cast<int>(table.size());
        table.push_back(std::move(entry.record));
    }
    m_MailArray.Assign(std::move(table));
    // While the records that left are still there, so that no new record
    // can take an address the map still holds.
    ForgetFetchedLinesOfGoneRecords();
    return newIndexOf;
}

// Fetches one whole message into data and tells the user why if it did not work: RunPass shows
// what was thrown, the box at the end shows an answer that was no message. PassEnd::Done therefore
// means that data was given the message, and callers stay silent on Failed.
CSpoolixDoc::PassEnd CSpoolixDoc::RunFetch(int index, IRetrievedData& data, const char* notDone) {
    const CMailHeader* listed = GetMail(index);
    if (!listed) return PassEnd::Failed;
    CMessageFetch::Outcome outcome = CMessageFetch::Outcome::Gone;
    std::string refusal;
    const PassEnd end = RunPass(
        [&] {
            CMessageFetch fetch(m_Pop3, m_settings, m_ui);
            outcome = fetch.Run(*listed, index, data);
            refusal = fetch.Refusal();
        },
        [] { return Sjis(kFetchFailed); });
    // outcome is valid only for a pass that was done; after an exception it still has its starting
    // value.
    if (end != PassEnd::Done) return end;
    std::string why;
    switch (outcome) {
        case CMessageFetch::Outcome::Fetched:
            return PassEnd::Done;
        case CMessageFetch::Outcome::Gone:
            why = Sjis(kFetchGone);
            break;
        case CMessageFetch::Outcome::Changed:
            why = Sjis(kFetchChanged) + Sjis(kListAgainToFetch);
            break;
        case CMessageFetch::Outcome::Refused:
            why = FormatSjis(kFetchRefused, refusal.c_str());
            break;
    }
    AfxMessageBox(m_ui, WithLead(Sjis(notDone), why), MB_OK);
    return PassEnd::Failed;
}

// Asks for the path before any connection is made, so cancelling that dialog costs no traffic. The
// file is put in place by Commit alone, and that is reached only after a complete fetch.
bool CSpoolixDoc::SaveMail(int index) {
    const CMailHeader* listed = GetMail(index);
    if (!listed) return false;
    std::string path;
    if (!m_ui.AskSavePath(SuggestedFileName(*listed), path)) return false;
    CWaitCursor wait(m_ui);
    CSavedMessage saved(*m_pFiles, path);
    const PassEnd end = RunFetch(index, saved, kNotSaved);
    if (end == PassEnd::Cancelled) {
        SetStatus(Sjis(kStatusSaveCancelled));
        return false;
    }
    if (end != PassEnd::Done) {
        SetStatus("");
        return false;
    }
    std::string failure;
    if (!saved.Commit(&failure)) {
        AfxMessageBox(m_ui, WithLead(Sjis(kSaveFailed), failure), MB_OK);
        SetStatus("");
        return false;
    }
    // The path is UTF-8, while the status line takes CP932.
    SetStatus(FormatSjis(kStatusSaved, Utf8ToSjis(path).c_str()));
    return true;
}

// Returns a record of its own, owned by the caller and not part of the table; null if it was
// refused, cancelled or failed. Both size limits are checked against the listed size, before
// anything is fetched.
std::unique_ptr<CMailHeader> CSpoolixDoc::FetchWholeMail(int index) {
    const CMailHeader* listed = GetMail(index);
    if (!listed) return nullptr;
    const std::string size = Sjis(OctetsText(listed->m_nSize));
    if (listed->m_nSize > CWholeMessage::kMaxOctets) {
        AfxMessageBox(m_ui, FormatSjis(kTooLargeToShow, size.c_str()), MB_OK);
        return nullptr;
    }
    if (listed->m_nSize > kAskAboveOctets &&
        AfxMessageBox(m_ui, FormatSjis(kAskLarge, size.c_str()), MB_OKCANCEL | MB_ICONQUESTION) !=
            IDOK) {
        return nullptr;
    }
    CWaitCursor wait(m_ui);
    CWholeMessage whole;
    const PassEnd end = RunFetch(index, whole, kNotShown);
    if (end == PassEnd::Cancelled) {
        SetStatus(Sjis(kStatusWholeCancelled));
        return nullptr;
    }
    SetStatus("");
    if (end != PassEnd::Done) return nullptr;
    std::string failure;
    // Can fail even though the fetch worked, so the text saying that the message is shown waits
    // until the record exists.
    std::unique_ptr<CMailHeader> record = whole.Record(&failure);
    if (!record) {
        AfxMessageBox(m_ui, WithLead(Sjis(kNotShown), failure), MB_OK);
        return nullptr;
    }
    SetStatus(FormatSjis(kStatusWholeShown, size.c_str()));
    return record;
}


// Keeps the lines whose record is in the present table and drops the rest. Keys are compared as
// addresses and not followed, so the table must already be the new one.
void CSpoolixDoc::ForgetFetchedLinesOfGoneRecords() {
    std::map<const CMailHeader*, CFetchedLines> kept;
    for (int i = 0; i < GetRecordCount(); ++i) {
        auto it = m_fetchedLines.find(GetMail(i));
        if (it != m_fetchedLines.end()) kept[it->first] = std::move(it->second);
    }
    m_fetchedLines = std::move(kept);
}

// Points into the map: do not keep the result across a fetch of more lines, a refresh or a
// deletion, each of which can replace or remove the entry.
const CSpoolixDoc::CFetchedLines* CSpoolixDoc::GetFetchedLines(const CMailHeader* record) const {
    auto it = m_fetchedLines.find(record);
    return it == m_fetchedLines.end() ? nullptr : &it->second;
}

// A reference to the fetched body or to the record's own, not a copy, so it lasts no longer than
// whichever of the two holds it.
const std::string& CSpoolixDoc::ShownBody(const CMailHeader& record) const {
    const CFetchedLines* fetched = GetFetchedLines(&record);
    return fetched ? fetched->m_strBody : record.m_strBody;
}

int CSpoolixDoc::ShownLinesCut(const CMailHeader& record) const {
    const CFetchedLines* fetched = GetFetchedLines(&record);
    return fetched ? fetched->m_nLinesCut : record.m_nLinesCut;
}

// A message with no extra lines was listed with the general line count, so that is what it falls
// back on.
int CSpoolixDoc::ShownBodyLines(const CMailHeader& record) const {
    const CFetchedLines* fetched = GetFetchedLines(&record);
    return fetched ? fetched->m_nRequestedLines : GetBodyLineCount();
}

// Refused while a pass runs, because the commands can be updated in the middle of one and a second
// pass would use the same connection. A body that is already whole or at kMaxLines has nothing
// more to fetch.
bool CSpoolixDoc::CanFetchMoreLines(int index) const {
    const CMailHeader* record = GetMail(index);
    if (!record || !m_bConnected || m_bPassRunning) return false;
    const int lines = ShownBodyLines(*record);
    return lines < CMoreLinesPass::kMaxLines && IsBodyCut(*record, ShownBody(*record), lines);
}

bool CSpoolixDoc::FetchMoreLines(int index) {
    if (!CanFetchMoreLines(index)) return false;
    const CMailHeader& record = *GetMail(index);
    CWaitCursor wait(m_ui);
    CMoreLinesPass::Result result;
    // The larger of the two: a setting of 3 lines still asks for 10 lines of text, a setting of 20
    // asks for 20. The pass uses the callback to learn whether the body it has shows enough.
    const int wanted = std::max(GetBodyLineCount(), kWantedTextLines);
    const PassEnd end = RunPass(
        [&] {
            CMoreLinesPass pass(m_Pop3, m_settings, m_ui);
            result = pass.Run(record, ShownBodyLines(record),
                              [&](const std::string& body, int lines) {
                                  return ShowsEnoughText(record, body, lines, wanted);
                              });
        },
        [this] { return MoreLinesFailureLead(m_Pop3.GetProgress(), m_failureCause); });
    if (end == PassEnd::Cancelled) {
        SetStatus(Sjis(kStatusMoreLinesCancelled));
        return false;
    }
    SetStatus("");
    if (end == PassEnd::Failed) return false;
    if (!result.found) {
        AfxMessageBox(m_ui, Sjis(kMessageChanged), MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // Worked out before the next line moves the body out of result.
    const bool whole = !IsBodyCut(record, result.body, result.requestedLines);
    m_fetchedLines[&record] = {std::move(result.body), result.requestedLines, result.linesCut};
    // The rows are the same and only the text shown differs, hence -1 as for the view switches; 0
    // is sent where the table may have changed.
    UpdateAllViews(nullptr, -1);
    SetStatus(whole ? Sjis(kStatusWholeBody) : FormatSjis(kStatusMoreLines, result.requestedLines));
    return true;
}

void CSpoolixDoc::OnFileConnect() { ConnectToServer(true); }

void CSpoolixDoc::OnFileDisconnect() {
    OnNewDocument();
    UpdateAllViews(nullptr, 0);
}

void CSpoolixDoc::OnFileRefresh() { RefreshMail(); }

void CSpoolixDoc::OnViewShowBody() {
    m_bShowBody = !m_bShowBody;
    UpdateAllViews(nullptr, -1);
}

void CSpoolixDoc::OnViewReadable() {
    m_bReadable = !m_bReadable;
    UpdateAllViews(nullptr, -1);
}

void CSpoolixDoc::OnViewFetchMore() { FetchMoreLines(m_nPreviewMail); }

// Hands the indexes of the read messages to RunDeletion directly instead of marking them.
void CSpoolixDoc::OnEditDeleteRead() {
    // The read messages, and nothing else: the user's marks stay as they are.
    std::vector<int> read;
    for (int i = 0; i < GetRecordCount(); ++i) {
        if (const CMailHeader* record = GetMail(i); record && record->m_bRead) read.push_back(i);
    }
    if (!ConfirmDeletion(read)) return;
    // After a cancelled pass the read messages are still there, so m_bHasRead stays set and the
    // command can be used again.
    if (RunDeletion(read) == PassEnd::Cancelled) return;
    m_bHasRead = false;
    UpdateAfterPass(UnchangedTable(GetRecordCount()));
}
