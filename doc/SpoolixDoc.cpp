/*
 * Turns the menu commands into passes over the POP3 mailbox and keeps the result in m_MailArray.
 * Connecting loads one record per message, deleting checks the marked records against the server
 * before it removes them, and the views are told to update afterwards. CheckMail and
 * DeleteMarkedMail each open a conversation of their own and end it with Quit, so m_bConnected
 * means that a list was loaded, not that a socket is open. Socket exceptions are caught in those
 * two methods and shown as a message box.
 */
#include "doc/SpoolixDoc.h"

#include <memory>
#include <vector>

#include "fw/Commands.h"
#include "fw/Text.h"
#include "net/BlockingSocketException.h"

namespace {

// These texts are UTF-8 and go through Sjis or FormatSjis at each use, because IUiServices takes
// CP932.
const char kTitleNotConnected[] = "未接続";
const char kTitleConnected[] = " <%s@%s> に接続中";
const char kStatusConnecting[] = " %s へ接続中です";
const char kStatusLoggingIn[] = " %s にログイン中です";
const char kStatusChecking[] = "メールをチェックしています";
const char kStatusFetching[] = "ヘッダ情報を取得中です (%d/%d)";
const char kStatusDeleting[] = "メールを削除中です (残り%d個)";
const char kStatusAfterDeletion[] = "メールサーバーにログイン中です";
const char kNoMail[] = "あなた宛のメールはありません";
const char kSpoolSmaller[] =
    "メールスプールが以前より小さくなっています\r\n"
    "一旦、切断して最初からやり直してください";
const char kCannotDelete[] = " %d番のメールが削除できません\r\n";
const char kSpoolChanged[] =
    "\r\nスプールの状態が変化した可能性があります\r\n"
    "残りのメールを削除するには、一旦切断して最初からやり直してください";
const char kConfirmDelete[] = "削除されたメールは二度と復活できません!!\nメールを削除しますか?";

}  // namespace

CSpoolixDoc::CSpoolixDoc(CSettings& settings, IUiServices& ui) : m_settings(settings), m_ui(ui) {
    OnCommand(ID_FILE_CONNECT, [this] { OnFileConnect(); });
    // The update rules read the flags whenever they are asked, so changing m_bConnected or
    // m_bHasRead needs no further notice to the commands.
    OnUpdateCommandUI(ID_FILE_CONNECT, [this](CCmdUI& cmd) { cmd.Enable(!m_bConnected); });
    OnCommand(ID_FILE_DISCONNECT, [this] { OnFileDisconnect(); });
    OnUpdateCommandUI(ID_FILE_DISCONNECT, [this](CCmdUI& cmd) { cmd.Enable(m_bConnected); });
    OnCommand(ID_VIEW_SHOW_BODY, [this] { OnViewShowBody(); });
    OnUpdateCommandUI(ID_VIEW_SHOW_BODY, [this](CCmdUI& cmd) {
        cmd.Enable(true);
        cmd.SetCheck(m_bShowBody ? 1 : 0);
    });
    OnCommand(ID_EDIT_DELETE_READ, [this] { OnEditDeleteRead(); });
    OnUpdateCommandUI(ID_EDIT_DELETE_READ, [this](CCmdUI& cmd) { cmd.Enable(m_bHasRead); });
}

CSpoolixDoc::~CSpoolixDoc() { ClearMailList(); }

void CSpoolixDoc::DeleteContents() {
    ClearMailList();
    SetTitle(Sjis(kTitleNotConnected));
    m_bConnected = false;
    CDocument::DeleteContents();
}

// The path is ignored and the result is false even after a successful connection. The automatic
// connection happens once, as its flag is cleared after the attempt.
bool CSpoolixDoc::OnOpenDocument(const char* /*path*/) {
    DeleteContents();
    if (m_settings.m_bAutoConnect) {
        ConnectToServer(false);
        m_settings.m_bAutoConnect = false;
    }
    return false;
}

void CSpoolixDoc::ConnectToServer(bool forceDialog) {
    if (forceDialog || m_settings.m_strServer.empty() || m_settings.m_strUser.empty() ||
        m_settings.m_strPassword.empty()) {
        CLoginFields fields{m_settings.m_strServer, m_settings.m_strUser, m_settings.m_strPassword,
                            m_settings.m_nBodyLines, m_settings.m_nTimeout};
        // Cancelling leaves before the settings, the title or the current list are touched.
        if (!m_ui.RunLoginDialog(fields)) return;
        m_settings.m_strUser = fields.m_strUser;
        m_settings.m_strPassword = fields.m_strPassword;
        m_settings.m_strServer = fields.m_strServer;
        m_settings.m_nBodyLines = fields.m_nBodyLines;
        m_settings.m_nTimeout = fields.m_nTimeout;
    }
    SetTitle(
        FormatSjis(kTitleConnected, m_settings.m_strUser.c_str(), m_settings.m_strServer.c_str()));
    // CheckMail is false for an empty mailbox as well as for an error; both put the title back to
    // not connected.
    if (CheckMail()) {
        m_bConnected = true;
        UpdateAllViews(nullptr, 0);
    } else {
        SetTitle(Sjis(kTitleNotConnected));
    }
}

void CSpoolixDoc::SetStatus(const std::string& text) { m_ui.SetStatusText(text); }

void CSpoolixDoc::ShowError(const CBlockingSocketException& e) {
    char text[1024];
    e.GetErrorMessage(text, sizeof text);
    AfxMessageBox(m_ui, text, MB_OK);
}

// Exceptions from connecting or logging in are not caught here; they reach the try block of the
// calling pass.
void CSpoolixDoc::OpenConversation() {
    SetStatus(FormatSjis(kStatusConnecting, m_settings.m_strServer.c_str()));
    m_Pop3.Connect(m_settings.m_strServer, m_settings.m_nTimeout);
    SetStatus(FormatSjis(kStatusLoggingIn, m_settings.m_strUser.c_str()));
    m_Pop3.Authenticate(m_settings.m_strUser, m_settings.m_strPassword);
    SetStatus(Sjis(kStatusChecking));
}

bool CSpoolixDoc::CheckMail() {
    CWaitCursor wait(m_ui);
    // The old records go before the server is asked, so a failed pass cannot leave the previous
    // list standing.
    ClearMailList();
    bool result = false;
    std::list<std::string> headerLines;
    std::string body;
    try {
        OpenConversation();
        int count = 0;
        long octets = 0;
        m_Pop3.Stat(&count, &octets);
        if (count < 1) {
            m_Pop3.Quit();
            AfxMessageBox(m_ui, Sjis(kNoMail), MB_OK | MB_ICONINFORMATION);
        } else {
            m_MailArray.SetSize(count);
            for (int i = 1; i <= count; ++i) {
                SetStatus(FormatSjis(kStatusFetching, i, count));
                long size = 0;
                m_Pop3.List(i, &size);
                // Top receives the address of lineCount, so the setting is copied in again for
                // every message.
                int lineCount = m_settings.m_nBodyLines;
                m_Pop3.Top(i, &headerLines, &lineCount, &body);
                auto record =
                    std::make_unique<CMailHeader>(i, static_cast<int32_t>(size), headerLines, body);
                if (record->m_bRead) m_bHasRead = true;
                // Server numbers start at 1 and table indexes at 0: message 3 goes to index 2.
                // DeleteMatchingMarked relies on the same offset.
                m_MailArray.SetAt(i - 1, std::move(record));
                headerLines.clear();
            }
            // Quit comes before the result is set, so an exception from it makes the whole check
            // count as failed.
            m_Pop3.Quit();
            result = true;
        }
    } catch (const CBlockingSocketException& e) {
        ShowError(e);
        result = false;
    }
    SetStatus("");
    return result;
}

void CSpoolixDoc::ClearMailList() { m_MailArray.RemoveAll(); }

// An index for which GetMail gives no record is passed over, and the result is true all the same.
bool CSpoolixDoc::MarkForDeletion(int index) {
    if (CMailHeader* record = GetMail(index)) record->m_bDelete = true;
    return true;
}

int CSpoolixDoc::CountMarked() const {
    int marked = 0;
    for (int i = 0; i < GetMailCount(); ++i) {
        if (CMailHeader* record = GetMail(i); record && record->m_bDelete) ++marked;
    }
    return marked;
}

void CSpoolixDoc::ClearMarks() {
    for (int i = 0; i < GetMailCount(); ++i) {
        if (CMailHeader* record = GetMail(i)) record->m_bDelete = false;
    }
}

// Goes through the marked records from the highest number down; a message
// that still matches its record gets DELE and its table index is noted in
// accepted (highest first). The others are named in failure.
void CSpoolixDoc::DeleteMatchingMarked(int size, std::string& failure, std::vector<int>& accepted) {
    int remaining = CountMarked();
    std::list<std::string> headerLines;
    std::string body;
    // k is the server's number and k - 1 the table index. With size 5 and marks at indexes 1 and
    // 3, messages 4 and 2 are examined in that order, and accepted becomes {3, 1} if both match.
    for (int k = size; k >= 1; --k) {
        CMailHeader* record = GetMail(k - 1);
        if (!record || !record->m_bDelete) continue;
        SetStatus(FormatSjis(kStatusDeleting, remaining));
        --remaining;
        long messageSize = 0;
        m_Pop3.List(k, &messageSize);
        int lineCount = 1;
        m_Pop3.Top(k, &headerLines, &lineCount, &body);
        // The number alone does not prove that this is still the listed message, so a second
        // record is built from what the server holds now and compared before DELE is sent.
        CMailHeader fetched(k, static_cast<int32_t>(messageSize), headerLines, body);
        if (record->IsSameMail(&fetched)) {
            m_Pop3.Delete(k);
            accepted.push_back(k - 1);
        } else {
            // A mismatch does not stop the pass; the remaining marked messages are still examined.
            failure += FormatSjis(kCannotDelete, k);
        }
        headerLines.clear();
    }
    if (!failure.empty()) failure += Sjis(kSpoolChanged);
}

// The verified deletion. A record leaves the table only once the QUIT that
// makes the server carry out its DELE has been answered positively: a pass
// that fails earlier leaves the server's mailbox untouched, and so the table
// too. Whatever the outcome, no record keeps a delete mark afterwards, so
// the table agrees with the rebuilt list and a later pass deletes only what
// the user marks again.
bool CSpoolixDoc::DeleteMarkedMail() {
    CWaitCursor wait(m_ui);
    const int size = GetMailCount();
    bool result = false;
    try {
        std::string failure;
        std::vector<int> accepted;
        OpenConversation();
        int count = 0;
        long octets = 0;
        m_Pop3.Stat(&count, &octets);
        // Fewer messages than records means that the numbers no longer line up, so nothing is
        // deleted: with 10 records, a count of 9 is refused. A count of 12 goes on, since every
        // marked message is compared anyway.
        if (count < size || count < 1) {
            failure = Sjis(kSpoolSmaller);
        } else {
            DeleteMatchingMarked(size, failure, accepted);
        }
        m_Pop3.Quit();
        // Going from the highest index down keeps the others valid: for {3, 1}, removing 3 does
        // not move 1.
        for (int index : accepted) m_MailArray.RemoveAt(index);
        // A failure text does not undo the accepted deletions; it makes the result false although
        // some messages may be gone.
        if (!failure.empty()) {
            AfxMessageBox(m_ui, failure, MB_OK);
        } else {
            result = true;
        }
    } catch (const CBlockingSocketException& e) {
        ShowError(e);
        result = false;
    }
    ClearMarks();
    UpdateAllViews(nullptr, 0);
    SetStatus(Sjis(kStatusAfterDeletion));
    return result;
}

void CSpoolixDoc::OnFileConnect() { ConnectToServer(true); }

void CSpoolixDoc::OnFileDisconnect() {
    // OnNewDocument calls DeleteContents, which empties the list and resets title and flag.
    // Nothing is sent to the server.
    OnNewDocument();
    UpdateAllViews(nullptr, 0);
}

void CSpoolixDoc::OnViewShowBody() {
    m_bShowBody = !m_bShowBody;
    // The records are unchanged, so the hint is -1 and not the 0 that asks for a rebuild.
    UpdateAllViews(nullptr, -1);
}

void CSpoolixDoc::OnEditDeleteRead() {
    if (AfxMessageBox(m_ui, Sjis(kConfirmDelete), MB_ICONEXCLAMATION | MB_OKCANCEL) != IDOK) {
        return;
    }
    // Marks are set after the user has agreed, so cancelling leaves them as they were.
    for (int i = GetMailCount() - 1; i >= 0; --i) {
        if (CMailHeader* record = GetMail(i); record && record->m_bRead) record->m_bDelete = true;
    }
    DeleteMarkedMail();
    m_bHasRead = false;
    UpdateAllViews(nullptr, 0);
}
