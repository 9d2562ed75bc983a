/*
 * Runs the login prompt as a round trip between the CP932 members and the fields. Showing the
 * dialog fills the fields and remembers the bytes behind the three texts; OK reads the fields into
 * local values and replaces the members only when all of them are good. A field that fails its
 * check ends in one common refusal, which shows a message and then marks the offending text. The
 * control helpers measure in the dialog's font, so it is set before they are called.
 */
#include "app/LoginDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <climits>
#include <utility>

#include "app/DialogUnits.h"
#include "fw/UiServices.h"
#include "mailbox/PasswordCommand.h"
#include "ui/QtText.h"

namespace {

constexpr int kFieldHeight = 14;
constexpr int kButtonY = 134;
constexpr int kButtonWidth = 50;

// The position of the first character of text that has no CP932 form, with
// its length in UTF-16 units; -1 when there is none.
int FirstWithoutSjis(const QString& text, int& length) {
    for (int i = 0; i < text.size(); i += length) {
        // A surrogate pair is tested as one character, because neither half can be converted
        // alone. For "a" followed by a character outside the BMP that CP932 lacks, the result is 1
        // with a length of 2. A high surrogate at the very end counts as one unit.
        length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        if (text.at(i).unicode() < 0x80) continue;
        const QString character = text.mid(i, length);
        // Only a round trip that returns the same character counts as a match, so a substitute or
        // a lookalike put in by the conversion is caught too.
        if (FromSjis(ToSjis(character)) != character) return i;
    }
    return -1;
}

}  // namespace

bool ParseDecimalInt(const QString& text, int& value) {
    const bool negative = text.startsWith(u'-');
    const qsizetype start = negative || text.startsWith(u'+') ? 1 : 0;
    // Covers the empty text and a lone sign: for "-" both start and size are 1, so there is no
    // digit to read.
    if (start == text.size()) return false;
    // The negative range reaches one further, so 2147483648 passes with a minus sign and fails
    // without it. The widening comes before the negation because -INT_MIN does not fit in an int.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') return false;
        magnitude = magnitude * 10 + (c - u'0');
        // Testing after each digit keeps magnitude small enough for the next multiplication by
        // ten, however many digits follow.
        if (magnitude > limit) return false;
    }
    // value is written only here, so a failed parse leaves the caller's number untouched.
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

CLoginDlg::CLoginDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("ログイン"));
    setFont(DialogFont());
    const CDialogUnits units(font());
    setFixedSize(units.Size(175, 155));

    // Made in the order of the Tab key: server, user ID, password, body
    // lines, OK, Cancel, time-out. Each label's mnemonic jumps to its field.
    m_pServer = AddEdit("IDC_POP_SERVER", 13, 100, AddLabel("POPサーバー(&S):", 8, 13, 52));
    m_pUser = AddEdit("IDC_USER_ID", 32, 100, AddLabel("ユーザーID(&U):", 8, 32, 52));
    m_pPassword = AddEdit("IDC_PASSWORD", 50, 100, AddLabel("パスワード(&P):", 8, 50, 52));
    m_pPassword->setEchoMode(QLineEdit::Password);
    m_pBodyLines = AddEdit("IDC_BODY_LINES", 82, 23, AddLabel("本文取得行数(&L):", 7, 82, 52));
    QPushButton* ok = AddButton("IDOK", "OK", 27);
    ok->setDefault(true);
    QPushButton* cancel = AddButton("IDCANCEL", "ｷｬﾝｾﾙ", 95);
    m_pTimeout = AddEdit("IDC_TIMEOUT", 102, 23, AddLabel("ﾀｲﾑｱｳﾄ秒数(&T):", 7, 102, 52));
    AddLabel("秒", 93, 102, 8);
    AddLabel("行", 93, 82, 8);

    QWidget::setTabOrder(m_pServer, m_pUser);
    QWidget::setTabOrder(m_pUser, m_pPassword);
    QWidget::setTabOrder(m_pPassword, m_pBodyLines);
    QWidget::setTabOrder(m_pBodyLines, ok);
    QWidget::setTabOrder(ok, cancel);
    QWidget::setTabOrder(cancel, m_pTimeout);

    connect(ok, &QPushButton::clicked, this, &CLoginDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CLoginDlg::reject);
}

QLabel* CLoginDlg::AddLabel(const char* text, int x, int y, int cx) {
    const CDialogUnits units(font());
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setGeometry(units.Rect(x, y, cx, kFieldHeight));
    return label;
}

QLineEdit* CLoginDlg::AddEdit(const char* name, int y, int cx, QLabel* label) {
    const CDialogUnits units(font());
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    // The default limit of QLineEdit is 32767 characters. A longer text would be cut when set, and
    // would then no longer match the text remembered as shown.
    edit->setMaxLength(INT_MAX);
    edit->setGeometry(units.Rect(66, y, cx, kFieldHeight));
    label->setBuddy(edit);
    return edit;
}

QPushButton* CLoginDlg::AddButton(const char* name, const char* text, int x) {
    const CDialogUnits units(font());
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(units.Rect(x, kButtonY, kButtonWidth, kFieldHeight));
    return button;
}

void CLoginDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show made by the program fills the fields; when the window system restores the
    // dialog, the user's typing has to survive.
    if (event->spontaneous()) return;
    // Comes before the choice of the first field below, which looks at what the fields contain.
    WriteFields();
    CentreOnOwner();
    // The first field still to be filled: the password once server and
    // user are known (a refused login, or /H and /U on the command line).
    QLineEdit* first = m_pServer->text().isEmpty() ? m_pServer
                       : m_pUser->text().isEmpty() ? m_pUser
                                                   : m_pPassword;
    first->setFocus(Qt::TabFocusReason);
    first->selectAll();
}

void CLoginDlg::CentreOnOwner() {
    QRect area;
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        owner && owner->isVisible()) {
        area = owner->frameGeometry();
    } else if (const QScreen* shown = screen()) {
        area = shown->availableGeometry();
    }
    // Without a visible owner or a screen the rectangle is still a default one, which is invalid,
    // and the dialog stays where it was placed.
    if (!area.isValid()) return;
    QRect mine = frameGeometry();
    mine.moveCenter(area.center());
    move(mine.topLeft());
}

void CLoginDlg::WriteFields() {
    // Kept as bytes, because a conversion to Unicode and back need not reproduce them. ReadText
    // returns these copies for a field that was not edited.
    m_strShownPassword = m_strPassword;
    m_strShownServer = m_strServer;
    m_strShownUser = m_strUser;
    m_pPassword->setText(FromSjis(m_strPassword));
    m_pServer->setText(FromSjis(m_strServer));
    m_pUser->setText(FromSjis(m_strUser));
    m_pBodyLines->setText(QString::number(m_nBodyLines));
    m_pTimeout->setText(QString::number(m_nTimeout));
    // Says, in the empty field, where the password comes from otherwise.
    m_pPassword->setPlaceholderText(PasswordCommand().empty()
                                        ? QString()
                                        : QString::fromLatin1(kPasswordCommandVariable));
}

void CLoginDlg::accept() {
    // An empty password means the command's, when one is set.
    const bool passwordMissing = m_pPassword->text().isEmpty() && PasswordCommand().empty();
    if (m_pServer->text().isEmpty() || m_pUser->text().isEmpty() || passwordMissing) return;
    // When this returns false the user has already been told why, so the dialog just stays open.
    if (ReadFields()) QDialog::accept();
}

bool CLoginDlg::ReadFields() {
    std::string password, server, user;
    int bodyLines = 0, timeout = 0;
    // The chain stops at the first failure, so one press of OK shows at most one message, even
    // when several fields are bad.
    if (!ReadText(m_pPassword, m_strShownPassword, password) ||
        !ReadText(m_pServer, m_strShownServer, server) ||
        !ReadText(m_pUser, m_strShownUser, user) || !ReadInteger(m_pBodyLines, bodyLines) ||
        !ReadInteger(m_pTimeout, timeout)) {
        return false;
    }
    if (timeout < 1) {
        // No wait can end within no time: every connection would fail.
        Refuse(m_pTimeout, "タイムアウト秒数には1以上の整数を入力してください。", 0,
               static_cast<int>(m_pTimeout->text().size()));
        return false;
    }
    m_strPassword = std::move(password);
    m_strServer = std::move(server);
    m_strUser = std::move(user);
    m_nBodyLines = bodyLines;
    m_nTimeout = timeout;
    return true;
}

bool CLoginDlg::ReadText(QLineEdit* edit, const std::string& shown, std::string& out) {
    const QString text = edit->text();
    // The comparison is made in Unicode, the form the field holds. An unedited field skips the
    // check for characters without a CP932 form, so bytes that convert poorly still come back
    // exactly as given.
    if (text == FromSjis(shown)) {
        out = shown;
        return true;
    }
    int length = 0;
    const int bad = FirstWithoutSjis(text, length);
    if (bad >= 0) {
        Refuse(edit, "Shift_JIS(CP932)で表せない文字があります。", bad, length);
        return false;
    }
    out = ToSjis(text);
    return true;
}

bool CLoginDlg::ReadInteger(QLineEdit* edit, int& out) {
    if (ParseDecimalInt(edit->text(), out)) return true;
    // No single character is singled out here; the whole entry is selected, ready to be typed
    // over.
    Refuse(edit, "整数を入力してください。", 0, static_cast<int>(edit->text().size()));
    return false;
}

void CLoginDlg::Refuse(QLineEdit* edit, const char* message, int start, int length) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppTitle),
                    QString::fromUtf8(message), QMessageBox::Ok, this);
    box.setFont(font());
    box.exec();
    // Focus and selection are set after the box has closed, so the next key typed replaces the
    // marked part. start and length count UTF-16 units, as FirstWithoutSjis returns them.
    edit->setFocus(Qt::OtherFocusReason);
    edit->setSelection(start, length);
}
