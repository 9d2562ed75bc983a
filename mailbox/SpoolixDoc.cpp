#include "mailbox/SpoolixDoc.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "fw/Commands.h"
#include "fw/Text.h"
#include "mailbox/DeletionPass.h"
#include "mailbox/ListingPass.h"
#include "net/BlockingSocketException.h"

namespace {

const char kTitleNotConnected[] = "未接続";
const char kTitleConnected[] = " <%s@%s> に接続中";
const char kStatusAfterDeletion[] = "メールサーバーにログイン中です";
const char kStatusArrivals[] =
    "新しいメールが%d個届いています (一覧には、メールをチェックすると出ます)";
const char kNoMail[] = "あなた宛のメールはありません";
const char kConfirmDelete[] = "削除されたメールは二度と復活できません!!\nメールを削除しますか?";

}  // namespace

CSpoolixDoc::CSpoolixDoc(CSettings& settings, IUiServices& ui) : m_settings(settings), m_ui(ui) {
    OnCommand(ID_FILE_CONNECT, [this] { OnFileConnect(); });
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
        if (!m_ui.RunLoginDialog(fields)) return;
        m_settings.m_strUser = fields.m_strUser;
        m_settings.m_strPassword = fields.m_strPassword;
        m_settings.m_strServer = fields.m_strServer;
        m_settings.m_nBodyLines = fields.m_nBodyLines;
        m_settings.m_nTimeout = fields.m_nTimeout;
    }
    SetTitle(
        FormatSjis(kTitleConnected, m_settings.m_strUser.c_str(), m_settings.m_strServer.c_str()));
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

bool CSpoolixDoc::CheckMail() {
    CWaitCursor wait(m_ui);
    ClearMailList();
    bool result = false;
    try {
        CListingPass pass(m_Pop3, m_settings, m_ui);
        if (pass.Run(m_MailArray) == CListingPass::Outcome::NoMail) {
            AfxMessageBox(m_ui, Sjis(kNoMail), MB_OK | MB_ICONINFORMATION);
        } else {
            result = true;
        }
    } catch (const CBlockingSocketException& e) {
        ShowError(e);
        // A part of a listing is no listing: nothing of it is shown, marked
        // or deleted.
        ClearMailList();
    }
    NoteReadRecords();
    SetStatus("");
    return result;
}

void CSpoolixDoc::NoteReadRecords() {
    for (int i = 0; i < GetRecordCount(); ++i) {
        if (CMailHeader* record = GetMail(i); record && record->m_bRead) m_bHasRead = true;
    }
}

void CSpoolixDoc::ClearMailList() {
    m_MailArray.RemoveAll();
    m_bHasRead = false;
}

bool CSpoolixDoc::MarkForDeletion(int index) {
    if (CMailHeader* record = GetMail(index)) record->m_bDelete = true;
    return true;
}

void CSpoolixDoc::ClearMarks() {
    for (int i = 0; i < GetRecordCount(); ++i) {
        if (CMailHeader* record = GetMail(i)) record->m_bDelete = false;
    }
}

// The verified deletion. A record leaves the table only once the server has
// carried out its DELE (its answer to QUIT, or, where the server has ids,
// the check after QUIT): a pass that fails earlier leaves the server's
// mailbox untouched, and so the table too. Whatever the outcome, no record
// keeps a delete mark afterwards, so the table agrees with the rebuilt list
// and a later pass deletes only what the user marks again.
bool CSpoolixDoc::DeleteMarkedMail() {
    CWaitCursor wait(m_ui);
    bool result = false;
    int arrivals = -1;
    try {
        CDeletionPass pass(m_Pop3, m_settings, m_ui);
        CDeletionPass::Result outcome = pass.Run(m_MailArray);
        ApplyDeletion(outcome);
        arrivals = outcome.arrivals;
        if (!outcome.failure.empty()) {
            AfxMessageBox(m_ui, outcome.failure, MB_OK);
        } else {
            result = true;
        }
    } catch (const CBlockingSocketException& e) {
        ShowError(e);
    }
    ClearMarks();
    UpdateAllViews(nullptr, 0);
    SetStatus(arrivals > 0 ? FormatSjis(kStatusArrivals, arrivals) : Sjis(kStatusAfterDeletion));
    return result;
}

void CSpoolixDoc::ApplyDeletion(const CDeletionPass::Result& outcome) {
    std::vector<std::unique_ptr<CMailHeader>> records = m_MailArray.TakeAll();
    std::vector<std::unique_ptr<CMailHeader>> kept;
    for (size_t i = 0; i < records.size(); ++i) {
        const int fate = i < outcome.fate.size() ? outcome.fate[i] : CDeletionPass::kKeep;
        if (fate == CDeletionPass::kDrop) continue;
        if (fate > 0) records[i]->m_nNumber = fate;
        kept.push_back(std::move(records[i]));
    }
    if (outcome.renumbered) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a->m_nNumber < b->m_nNumber; });
    }
    m_MailArray.Assign(std::move(kept));
}

void CSpoolixDoc::OnFileConnect() { ConnectToServer(true); }

void CSpoolixDoc::OnFileDisconnect() {
    OnNewDocument();
    UpdateAllViews(nullptr, 0);
}

void CSpoolixDoc::OnViewShowBody() {
    m_bShowBody = !m_bShowBody;
    UpdateAllViews(nullptr, -1);
}

void CSpoolixDoc::OnEditDeleteRead() {
    if (AfxMessageBox(m_ui, Sjis(kConfirmDelete), MB_ICONEXCLAMATION | MB_OKCANCEL) != IDOK) {
        return;
    }
    for (int i = GetRecordCount() - 1; i >= 0; --i) {
        if (CMailHeader* record = GetMail(i); record && record->m_bRead) record->m_bDelete = true;
    }
    DeleteMarkedMail();
    m_bHasRead = false;
    UpdateAllViews(nullptr, 0);
}
