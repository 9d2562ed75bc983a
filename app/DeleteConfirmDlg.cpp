/*
 * Asks the user to confirm a deletion and carries the choice of copies between the public members
 * and the widgets. The members go into the fields when the dialog is shown and come back only when
 * OK succeeds, so a cancelled dialog leaves them as they were. The folder chooser and OK read the
 * typed path through the same function, so both understand it alike. The folder controls are
 * enabled only while the check box is ticked.
 */
#include "app/DeleteConfirmDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

#include "app/DialogUnits.h"
#include "fw/UiServices.h"
#include "ui/QtText.h"

namespace {

constexpr int kIconSize = 32;

QString BoxText(const std::string& sjis) {
    QString text = FromSjis(sjis);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

}  // namespace

QString FolderFromField(const QString& text) {
    QString path = text.trimmed();
    if (path.isEmpty()) return {};
    // With /home/u as the home folder, "~/mail" becomes /home/u/mail. A name such as "~bob" is not
    // expanded and counts as a relative path.
    if (path == u'~' || path.startsWith(QStringLiteral("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    // The folder need not exist, and symbolic links are not followed: cleanPath works on the text
    // alone and turns /a/b/../c into /a/c.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

CDeleteConfirmDlg::CDeleteConfirmDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setFont(DialogFont());
    const CDialogUnits units(font());
    setFixedSize(units.Size(252, 118));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSize));
    icon->setGeometry(units.X(7), units.Y(7), kIconSize, kIconSize);

    m_pWarning = new QLabel(this);
    m_pWarning->setObjectName(QStringLiteral("IDC_WARNING"));
    m_pWarning->setTextFormat(Qt::PlainText);
    m_pWarning->setGeometry(units.Rect(34, 6, 211, 20));
    m_pSummary = new QLabel(this);
    m_pSummary->setObjectName(QStringLiteral("IDC_SUMMARY"));
    m_pSummary->setTextFormat(Qt::PlainText);
    m_pSummary->setGeometry(units.Rect(34, 28, 211, 10));

    m_pKeepCopies = new QCheckBox(QString::fromUtf8("削除する前にコピーを保存する(&K)"), this);
    m_pKeepCopies->setObjectName(QStringLiteral("IDC_KEEP_COPIES"));
    m_pKeepCopies->setGeometry(units.Rect(9, 46, 236, 11));
    m_pFolderLabel = new QLabel(QString::fromUtf8("保存先(&F):"), this);
    m_pFolderLabel->setGeometry(units.Rect(20, 61, 34, 12));
    m_pFolder = new QLineEdit(this);
    m_pFolder->setObjectName(QStringLiteral("IDC_COPY_FOLDER"));
    m_pFolder->setGeometry(units.Rect(56, 60, 146, 13));
    m_pFolderLabel->setBuddy(m_pFolder);
    m_pBrowse = new QPushButton(QString::fromUtf8("参照(&B)..."), this);
    m_pBrowse->setObjectName(QStringLiteral("IDC_BROWSE"));
    // An auto-default button becomes the default while it has the focus and would take Return away
    // from OK.
    m_pBrowse->setAutoDefault(false);
    m_pBrowse->setGeometry(units.Rect(205, 60, 40, 13));
    m_pNote = new QLabel(QString::fromUtf8("Maildir 形式 (cur/ new/ tmp/) で保存します。"
                                           "mutt、Thunderbird、Dovecot などで開けます"),
                         this);
    m_pNote->setWordWrap(true);
    m_pNote->setGeometry(units.Rect(56, 75, 189, 18));
    // Disabling draws the note greyed. FollowCheckBox does not touch it, so it stays grey whether
    // or not copies are ticked.
    m_pNote->setEnabled(false);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    ok->setGeometry(units.Rect(138, 98, 50, 14));
    auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("IDCANCEL"));
    cancel->setAutoDefault(false);
    cancel->setGeometry(units.Rect(195, 98, 50, 14));

    // Tab starts at OK although the check box and the folder field were created earlier.
    QWidget::setTabOrder(ok, cancel);
    QWidget::setTabOrder(cancel, m_pKeepCopies);
    QWidget::setTabOrder(m_pKeepCopies, m_pFolder);
    QWidget::setTabOrder(m_pFolder, m_pBrowse);

    connect(ok, &QPushButton::clicked, this, &CDeleteConfirmDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDeleteConfirmDlg::reject);
    connect(m_pKeepCopies, &QCheckBox::toggled, this, &CDeleteConfirmDlg::FollowCheckBox);
    connect(m_pBrowse, &QPushButton::clicked, this, &CDeleteConfirmDlg::ChooseFolder);
}

void CDeleteConfirmDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Filling the fields again then would discard what the user has typed.
    if (event->spontaneous()) return;
    WriteFields();
    findChild<QPushButton*>(QStringLiteral("IDOK"))->setFocus(Qt::OtherFocusReason);
}

void CDeleteConfirmDlg::WriteFields() {
    m_pWarning->setText(BoxText(m_strWarning));
    m_pSummary->setText(BoxText(m_strSummary));
    m_pKeepCopies->setChecked(m_bKeepCopies);
    m_pFolder->setText(QFile::decodeName(QByteArray::fromStdString(m_strFolder)));
    // setText leaves the cursor at the end, which would scroll the start of a long path out of
    // view.
    m_pFolder->setCursorPosition(0);
    // Needed besides the signal: setChecked emits toggled only on a change, so on a new dialog
    // with m_bKeepCopies false nothing has disabled the folder controls yet.
    FollowCheckBox();
}

void CDeleteConfirmDlg::FollowCheckBox() {
    const bool on = m_pKeepCopies->isChecked();
    m_pFolderLabel->setEnabled(on);
    m_pFolder->setEnabled(on);
    m_pBrowse->setEnabled(on);
}

void CDeleteConfirmDlg::ChooseFolder() {
    const QString start = FolderFromField(m_pFolder->text());
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QString::fromUtf8("コピーの保存先"), start.isEmpty() ? QDir::homePath() : start);
    // An empty result means the chooser was cancelled, and the field keeps its text.
    if (!chosen.isEmpty()) m_pFolder->setText(QDir::toNativeSeparators(chosen));
}

void CDeleteConfirmDlg::accept() {
    const bool keep = m_pKeepCopies->isChecked();
    const QString folder = FolderFromField(m_pFolder->text());
    // A folder is required only when copies are ticked. This check comes before either member is
    // written, so a refused OK changes nothing and the dialog stays open with the cursor in the
    // folder field.
    if (keep && folder.isEmpty()) {
        m_pFolder->setFocus(Qt::OtherFocusReason);
        QApplication::beep();
        return;
    }
    m_bKeepCopies = keep;
    // With copies off, a blank field keeps the folder the caller passed in, while a filled one is
    // still handed back.
    if (!folder.isEmpty()) m_strFolder = QFile::encodeName(folder).toStdString();
    QDialog::accept();
}
