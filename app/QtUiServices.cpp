/*
 * Serves message boxes, prompts and status display with Qt widgets on the main frame. The login
 * and deletion prompts copy the caller's values into a dialog and back only on acceptance. Status
 * and progress are first stored as pending, a newer value replacing an older one, and during a
 * wait they reach the frame at limited intervals. Begin and end of a wait are counted and must be
 * paired: the outermost pair switches the cursor, the frame's busy state and the socket hook that
 * keeps events running.
 */
#include "app/QtUiServices.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/DeleteConfirmDlg.h"
#include "app/LoginDlg.h"
#include "net/BlockingSocket.h"
#include "ui/MainFrame.h"
#include "ui/QtText.h"

namespace {

QMessageBox::Icon IconOf(unsigned style) {
    // The mask strips the button type, which travels in the same style value and would spoil the
    // match.
    switch (style & MB_ICONMASK) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// Message box texts use CR LF or LF for line breaks.
QString BoxText(const std::string& text) {
    QString shown = FromSjis(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

}  // namespace

QtUiServices::~QtUiServices() {
    // The hook captures this, so it must not outlive the object when a wait is still open.
    if (m_nWaitDepth > 0) CBlockingSocket::SetWaitHook(nullptr);
}

int QtUiServices::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
    ShowPending();  // what the pass said last stays in view behind the box
    // A type other than MB_OKCANCEL gives a box with OK alone.
    const bool okCancel = (style & MB_TYPEMASK) == MB_OKCANCEL;
    QMessageBox box(IconOf(style), FromSjis(caption), BoxText(text),
                    okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, m_pFrame);
    box.setTextFormat(Qt::PlainText);
    // Esc and the close box act as the escape button, so they return IDCANCEL from a two-button
    // box but IDOK from a box that has only OK.
    if (okCancel) {
        box.button(QMessageBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);
    // The box itself takes the mouse even while a pass shows the wait cursor.
    if (m_nWaitDepth > 0) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    // Override cursors form a stack, so removing the arrow brings back the wait cursor beneath it.
    if (m_nWaitDepth > 0) QApplication::restoreOverrideCursor();
    return answer == QMessageBox::Ok ? IDOK : IDCANCEL;
}

bool QtUiServices::RunLoginDialog(CLoginFields& fields) {
    CLoginDlg dialog(m_pFrame);
    dialog.m_strServer = fields.m_strServer;
    dialog.m_strUser = fields.m_strUser;
    dialog.m_strPassword = fields.m_strPassword;
    dialog.m_nBodyLines = fields.m_nBodyLines;
    dialog.m_nTimeout = fields.m_nTimeout;
    if (dialog.exec() != QDialog::Accepted) return false;
    fields.m_strServer = dialog.m_strServer;
    fields.m_strUser = dialog.m_strUser;
    fields.m_strPassword = dialog.m_strPassword;
    fields.m_nBodyLines = dialog.m_nBodyLines;
    fields.m_nTimeout = dialog.m_nTimeout;
    return true;
}

bool QtUiServices::AskNumber(const std::string& prompt, int& value, int minimum, int maximum) {
    QInputDialog dialog(m_pFrame);
    dialog.setWindowTitle(QString::fromUtf8(kAppTitle));
    dialog.setLabelText(BoxText(prompt));
    dialog.setInputMode(QInputDialog::IntInput);
    // The range has to be set before the value, because the spin box clamps to its current range:
    // with the default maximum of 99, a value of 150 would turn into 99.
    dialog.setIntRange(minimum, maximum);
    dialog.setIntValue(value);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QString::fromUtf8("キャンセル"));
    if (dialog.exec() != QDialog::Accepted) return false;
    value = dialog.intValue();
    return true;
}

bool QtUiServices::ConfirmDeletion(CDeletionConfirmation& confirmation) {
    CDeleteConfirmDlg dialog(m_pFrame);
    dialog.m_strWarning = confirmation.m_strWarning;
    dialog.m_strSummary = confirmation.m_strSummary;
    dialog.m_bKeepCopies = confirmation.m_bKeepCopies;
    dialog.m_strFolder = confirmation.m_strFolder;
    if (dialog.exec() != QDialog::Accepted) return false;
    confirmation.m_bKeepCopies = dialog.m_bKeepCopies;
    confirmation.m_strFolder = dialog.m_strFolder;
    return true;
}

bool QtUiServices::AskSavePath(const std::string& suggestedName, std::string& path) {
    // The first save starts in the home folder, later ones in the folder of the last file chosen.
    // Cancelling does not change it.
    if (m_strSaveFolder.isEmpty()) m_strSaveFolder = QDir::homePath();
    const QString chosen = QFileDialog::getSaveFileName(
        m_pFrame, QString::fromUtf8("メールを保存"),
        QDir(m_strSaveFolder).filePath(QString::fromStdString(suggestedName)),
        QString::fromUtf8("メール (*.eml);;すべてのファイル (*)"));
    if (chosen.isEmpty()) return false;
    m_strSaveFolder = QFileInfo(chosen).absolutePath();
    // The path goes out in the file system's encoding, whereas the suggested name is read as
    // UTF-8.
    path = QFile::encodeName(chosen).toStdString();
    return true;
}

namespace {

constexpr qint64 kShowEveryMs = 50;

}  // namespace

bool QtUiServices::HoldsBack() const {
    // Outside a wait nothing is held back, since no hook would come round to show it later. An
    // invalid timer means nothing has been shown so far. Within a wait, an update 30 ms after the
    // last display is kept and one after 50 ms is shown.
    return m_nWaitDepth > 0 && m_sinceShown.isValid() && m_sinceShown.elapsed() < kShowEveryMs;
}

void QtUiServices::SetStatusText(const std::string& text) {
    m_pendingStatus = text;
    // Text and count share one status line, so storing either clears the other and the later call
    // wins.
    m_pendingCount.reset();
    if (!HoldsBack()) ShowPending();
}

void QtUiServices::SetStatusCount(const char* utf8Format, int first, int second) {
    m_pendingCount = Count{utf8Format, first, second};
    m_pendingStatus.reset();
    if (!HoldsBack()) ShowPending();
}

void QtUiServices::SetProgress(int done, int total) {
    m_pendingProgress = std::make_pair(done, total);
    if (!HoldsBack()) ShowPending();
}

void QtUiServices::ShowPending() {
    m_sinceShown.start();
    if (m_pendingCount) {
        // The one text of the many given that is shown is made now.
        m_pendingStatus = StatusCountText(m_pendingCount->format, m_pendingCount->first,
                                          m_pendingCount->second);
        m_pendingCount.reset();
    }
    // Without a frame the pending values are kept, so a later call that has one can still show
    // them.
    if (!m_pFrame) return;
    if (m_pendingProgress)
        m_pFrame->SetProgress(m_pendingProgress->first, m_pendingProgress->second);
    if (m_pendingStatus) m_pFrame->SetStatusText(FromSjis(*m_pendingStatus));
    m_pendingStatus.reset();
    m_pendingProgress.reset();
}

void QtUiServices::BeginWaitCursor() {
    // Nested calls only count: for two begins and two ends the depth runs 1, 2, 1, 0, and just the
    // first and the last do the work below.
    if (m_nWaitDepth++ > 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_pFrame) m_pFrame->SetBusy(true);
    // Socket waits keep the window painting and let it see a cancel; the
    // busy window drops every other input.
    CBlockingSocket::SetWaitHook([this] {
        // Calls ShowPending without asking HoldsBack, so a socket wait brings the latest values up
        // at once, even inside the interval.
        if (m_pendingStatus || m_pendingCount || m_pendingProgress) ShowPending();
        QCoreApplication::processEvents();
    });
}

void QtUiServices::EndWaitCursor() {
    // An end without a begin is ignored, and the test for 0 comes first so that the depth cannot
    // go negative.
    if (m_nWaitDepth == 0 || --m_nWaitDepth > 0) return;
    CBlockingSocket::SetWaitHook(nullptr);
    // Values held back in the last 50 ms would otherwise stay unseen, as the hook that would have
    // shown them is gone.
    ShowPending();
    // Input that arrived since the last wait reaches the busy window now and
    // is dropped there, rather than acting on the new state later.
    QCoreApplication::processEvents();
    if (m_pFrame) m_pFrame->SetBusy(false);
    QApplication::restoreOverrideCursor();
}
