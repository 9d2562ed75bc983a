/*
 * Drives a live CLoginDlg through its child widgets, found by object name, and compares its m_
 * members before and after it closes. Many tests build a LoginFixture, which fills the members and
 * then shows the dialog, because the edits take their text from the members on showing. A test
 * then types, presses a button or key, and reads the result code, the focus and the members. A
 * BoxCloser made before the press collects the message boxes that come up. The rules of OK run
 * from the kOkCases table, while ParseDecimalInt is called directly.
 */
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <climits>
#include <memory>
#include <optional>

#include "app/LoginDlg.h"
#include "support/ScopedEnv.h"
#include "support/qt/QtTestMain.h"
#include "tests/app/DialogTestSupport.h"
#include "ui/QtText.h"

using dialogtest::BoxCloser;

namespace {

// The login dialog shown with a known set of members.
struct LoginFixture {
    // The window is activated because QApplication::focusWidget() is null while no window of the
    // program is active, and the keyboard tests read it.
    LoginFixture() {
        dlg.m_strServer = "pop.example.jp";
        dlg.m_strUser = "taro";
        dlg.m_strPassword = "secret";
        dlg.m_nBodyLines = 10;
        dlg.m_nTimeout = 120;
        dlg.show();
        dlg.activateWindow();
        // The outcome is kept, not verified here: a failing QVERIFY would just return from the
        // constructor and the test would run on. Tests that rely on application focus check it
        // themselves.
        activated = QTest::qWaitForWindowActive(&dlg);
    }

    // Gives null if no QLineEdit has this object name. Callers use the result at once, so the name
    // must match the dialog's widget exactly.
    QLineEdit* Edit(const char* name) { return dlg.findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* Button(const char* name) {
        return dlg.findChild<QPushButton*>(QLatin1String(name));
    }
    // setText() needs no focus and drops any selection, so a selection found after OK was made by
    // the dialog.
    void Set(const char* name, const QString& text) { Edit(name)->setText(text); }
    // Repeats the constructor's values, so the two must be changed together. True means that a
    // refusal or a cancel wrote none of the five.
    bool MembersAsGiven() const {
        return dlg.m_strServer == "pop.example.jp" && dlg.m_strUser == "taro" &&
               dlg.m_strPassword == "secret" && dlg.m_nBodyLines == 10 && dlg.m_nTimeout == 120;
    }

    CLoginDlg dlg;
    bool activated = false;
};

const char* const kFields[] = {"IDC_POP_SERVER", "IDC_USER_ID", "IDC_PASSWORD", "IDC_BODY_LINES",
                               "IDC_TIMEOUT"};

// The box texts are UTF-8 bytes and go through QString::fromUtf8() before comparing. kInteger
// covers both text that is no number and numbers beyond int; kAtLeastOne is for a time-out that
// parses but is below 1.
constexpr const char* kInteger = "整数を入力してください。";
constexpr const char* kAtLeastOne = "タイムアウト秒数には1以上の整数を入力してください。";
constexpr const char* kNoSjis = "Shift_JIS(CP932)で表せない文字があります。";

// One press of OK: the texts typed and what must come of them. A null message means no box, which
// holds for silent refusals as well as accepted rows, so accepted tells those apart. A refused row
// must name a focus field. The rows also fix the order of checks: empty fields, then characters,
// then body lines, then time-out. With "x" in the body lines and an emoji in the user ID, the
// emoji is what gets reported.
struct OkCase {
    const char* name;
    const char* server;
    const char* user;
    const char* password;
    const char* bodyLines;
    const char* timeout;
    const char* message;  // the box shown, or none
    const char* focus;    // the field with the focus when refused
    bool accepted;
};

// clang-format off
const OkCase kOkCases[] = {
    // name                          server user      password bodyLines timeout  message   focus             accepted
    {"all filled",                   "s",   "u",      "p",     "10",     "120",   nullptr,  nullptr,          true},
    {"password empty",               "s",   "u",      "",      "10",     "120",   nullptr,  "IDC_USER_ID",    false},
    {"server empty",                 "",    "u",      "p",     "10",     "120",   nullptr,  "IDC_USER_ID",    false},
    {"user empty",                   "s",   "",       "p",     "10",     "120",   nullptr,  "IDC_USER_ID",    false},
    {"empty beats a bad number",     "s",   "u",      "",      "x",      "y",     nullptr,  "IDC_USER_ID",    false},
    {"server of spaces",             "   ", "u",      "p",     "10",     "120",   nullptr,  nullptr,          true},
    {"letters in body lines",        "s",   "u",      "p",     "abc",    "120",   kInteger, "IDC_BODY_LINES", false},
    {"body lines empty",             "s",   "u",      "p",     "",       "120",   kInteger, "IDC_BODY_LINES", false},
    {"both bad: body lines first",   "s",   "u",      "p",     "1x",     "y",     kInteger, "IDC_BODY_LINES", false},
    {"time-out not an integer",      "s",   "u",      "p",     "10",     "1.5",   kInteger, "IDC_TIMEOUT",    false},
    {"time-out minus one",           "s",   "u",      "p",     "10",     "-1",    kAtLeastOne, "IDC_TIMEOUT", false},
    {"time-out zero",                "s",   "u",      "p",     "10",     "0",     kAtLeastOne, "IDC_TIMEOUT", false},
    {"time-out one",                 "s",   "u",      "p",     "10",     "1",     nullptr,  nullptr,          true},
    {"time-out beyond int",          "s",   "u",      "p",     "10",     "2147483648", kInteger, "IDC_TIMEOUT", false},
    {"emoji in user ID",             "s",   "ta😀ro", "p",     "x",      "1",     kNoSjis,  "IDC_USER_ID",    false},
    {"texts checked before numbers", "s",   "u",      "pä€😀", "x",      "1",     kNoSjis,  "IDC_PASSWORD",   false},
};
// clang-format on

}  // namespace

// Qt Test runs the private slots in turn, and a slot with a _data partner once for each row. Each
// slot makes its own dialog, so no typed text or member carries over to another test.
class LoginDlgTest : public QObject {
    Q_OBJECT

private slots:
    void opensFilledFromMembers() {
        LoginFixture f;
        QCOMPARE(f.dlg.windowTitle(), QStringLiteral("ログイン"));
        QCOMPARE(f.Edit("IDC_POP_SERVER")->text(), QStringLiteral("pop.example.jp"));
        QCOMPARE(f.Edit("IDC_USER_ID")->text(), QStringLiteral("taro"));
        QCOMPARE(f.Edit("IDC_PASSWORD")->text(), QStringLiteral("secret"));
        QCOMPARE(f.Edit("IDC_BODY_LINES")->text(), QStringLiteral("10"));
        QCOMPARE(f.Edit("IDC_TIMEOUT")->text(), QStringLiteral("120"));
        // The echo mode changes just what is drawn; text() still returns the real characters,
        // which is why the comparison above can read them.
        QCOMPARE(f.Edit("IDC_PASSWORD")->echoMode(), QLineEdit::Password);
        // Server and user given: the cursor waits in the password, its text selected.
        QCOMPARE(f.dlg.focusWidget(), f.Edit("IDC_PASSWORD"));
        QCOMPARE(f.Edit("IDC_PASSWORD")->selectedText(), QStringLiteral("secret"));
        // The default button is the one QDialog presses for Enter, so this is what makes Enter
        // mean OK.
        QVERIFY(f.Button("IDOK")->isDefault());
        QVERIFY(!f.Button("IDCANCEL")->isDefault());
        // The caption is in half-width katakana and is compared by code point, so the full-width
        // spelling would fail.
        QCOMPARE(f.Button("IDCANCEL")->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    }

    void reopeningShowsTheMembersAgain() {
        LoginFixture f;
        f.Set("IDC_USER_ID", QStringLiteral("typed"));
        // The dialog must be hidden first, as show() does nothing on a visible widget and the
        // fields would not be filled again.
        f.dlg.reject();
        f.dlg.m_strUser = "hanako";
        // Opening does not check ranges: -1 is shown as given, though OK refuses it as a time-out.
        f.dlg.m_nTimeout = -1;
        f.dlg.show();
        QCOMPARE(f.Edit("IDC_USER_ID")->text(), QStringLiteral("hanako"));
        QCOMPARE(f.Edit("IDC_TIMEOUT")->text(), QStringLiteral("-1"));
    }

    void okCopiesAllFiveBack() {
        LoginFixture f;
        // Text outside ASCII has to come back in the members as CP932 bytes, not as UTF-8.
        f.Set("IDC_POP_SERVER", QStringLiteral("メール.example.jp"));
        f.Set("IDC_USER_ID", QStringLiteral("ﾀﾛｳ"));
        f.Set("IDC_PASSWORD", QStringLiteral("p@ss word"));
        f.Set("IDC_BODY_LINES", QStringLiteral("100"));
        f.Set("IDC_TIMEOUT", QStringLiteral("30"));
        BoxCloser closer;
        f.Button("IDOK")->click();
        QVERIFY(closer.boxes.empty());
        QCOMPARE(f.dlg.result(), int(QDialog::Accepted));
        QVERIFY(!f.dlg.isVisible());
        QCOMPARE(f.dlg.m_strServer, Sjis("メール.example.jp"));
        // CP932 stores each of these characters in one byte: C0, DB, B3. Writing the bytes out
        // keeps this check independent of Sjis().
        QCOMPARE(f.dlg.m_strUser, std::string("\xC0\xDB\xB3"));  // half-width katakana
        QCOMPARE(f.dlg.m_strPassword, std::string("p@ss word"));
        QCOMPARE(f.dlg.m_nBodyLines, 100);
        QCOMPARE(f.dlg.m_nTimeout, 30);
    }

    // The cases of OK: refused silently, refused with a message and the
    // focus on a field, or accepted with the values read back.
    void okCases_data() {
        // The row carries an index rather than the OkCase itself, so the struct needs no
        // registration with Qt's meta-type system.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kOkCases)); ++i) QTest::newRow(kOkCases[i].name) << i;
    }

    void okCases() {
        QFETCH(int, index);
        const OkCase& c = kOkCases[index];
        LoginFixture f;
        f.Set("IDC_POP_SERVER", QString::fromUtf8(c.server));
        f.Set("IDC_USER_ID", QString::fromUtf8(c.user));
        f.Set("IDC_PASSWORD", QString::fromUtf8(c.password));
        f.Set("IDC_BODY_LINES", QString::fromUtf8(c.bodyLines));
        f.Set("IDC_TIMEOUT", QString::fromUtf8(c.timeout));
        // A known starting point for the focus. A silent refusal must leave it here, whichever
        // field is empty, while a refusal with a message must take it to the field at fault, for
        // instance from here to IDC_TIMEOUT.
        f.Edit("IDC_USER_ID")->setFocus();
        QSignalSpy finished(&f.dlg, &QDialog::finished);
        // Has to exist before the click: the boxes are counted right after click() returns, with
        // no waiting, so a box must come and go within that call.
        BoxCloser closer;

        f.Button("IDOK")->click();

        if (c.message == nullptr) {
            QVERIFY(closer.boxes.empty());
        } else {
            QCOMPARE(int(closer.boxes.size()), 1);
            QCOMPARE(closer.boxes[0].title, QStringLiteral("Spoolix"));
            QCOMPARE(closer.boxes[0].text, QString::fromUtf8(c.message));
            QCOMPARE(closer.boxes[0].icon, QMessageBox::Warning);
        }
        // An exact count, so that closing twice fails as well as not closing.
        QCOMPARE(finished.count(), c.accepted ? 1 : 0);
        QCOMPARE(f.dlg.isVisible(), !c.accepted);
        if (!c.accepted) {
            QCOMPARE(f.dlg.focusWidget(), f.Edit(c.focus));
            // Nothing may be written until every field has passed. With the time-out "1.5", the
            // server "s" is fine by itself, yet m_strServer must still be "pop.example.jp".
            QVERIFY(f.MembersAsGiven());
            return;
        }
        QCOMPARE(f.dlg.result(), int(QDialog::Accepted));
        // The accepted rows have ASCII servers, whose UTF-8 and CP932 bytes are equal; a Japanese
        // server in a row would need Sjis() here. The row with three spaces shows that the text is
        // not trimmed.
        QCOMPARE(f.dlg.m_strServer, std::string(c.server));
        QCOMPARE(f.dlg.m_nBodyLines, QString::fromUtf8(c.bodyLines).toInt());
        QCOMPARE(f.dlg.m_nTimeout, QString::fromUtf8(c.timeout).toInt());
    }

    void refusedFieldIsSelected() {
        LoginFixture f;
        BoxCloser closer;
        f.Set("IDC_TIMEOUT", QStringLiteral("12a"));
        f.Button("IDOK")->click();
        // A bad number is selected whole, so that typing replaces it. For a character that cannot
        // be encoded, further down, the selection is just that character.
        QCOMPARE(f.Edit("IDC_TIMEOUT")->selectedText(), QStringLiteral("12a"));

        f.Set("IDC_TIMEOUT", QStringLiteral("5"));
        f.Set("IDC_USER_ID", QStringLiteral("ta😀ro"));
        f.Button("IDOK")->click();
        // The emoji takes two UTF-16 units in a QString, so the selection must start at 2 and be 2
        // long; a length of 1 would cut the pair in half.
        QCOMPARE(f.Edit("IDC_USER_ID")->selectedText(), QStringLiteral("😀"));
        // One closer spans both presses, so its list holds one box from each.
        QCOMPARE(int(closer.boxes.size()), 2);
    }

    void enterIsOk() {
        LoginFixture f;
        BoxCloser closer;
        // An empty password makes OK refuse without a box, which shows that Enter went through the
        // same checks as a click. This needs SPOOLIX_PASSWORD_COMMAND to be unset in the
        // environment of the test.
        f.Set("IDC_PASSWORD", QString());
        f.Edit("IDC_TIMEOUT")->setFocus();
        QTest::keyClick(f.Edit("IDC_TIMEOUT"), Qt::Key_Return);
        QVERIFY(f.dlg.isVisible());
        QVERIFY(closer.boxes.empty());
        QCOMPARE(f.dlg.focusWidget(), f.Edit("IDC_TIMEOUT"));

        f.Set("IDC_PASSWORD", QStringLiteral("typed"));
        // The Enter key of the numeric keypad has its own key code and carries the keypad
        // modifier, so it is tried apart from Return.
        QTest::keyClick(f.Edit("IDC_TIMEOUT"), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(f.dlg.result(), int(QDialog::Accepted));
        QCOMPARE(f.dlg.m_strPassword, std::string("typed"));
    }

    // Rows that are not valid carry 0 just to fill the value column; numbers() does not compare it
    // for them.
    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("plus sign") << "+7" << true << 7;
        QTest::newRow("minus one") << "-1" << true << -1;
        QTest::newRow("leading zeros") << "007" << true << 7;
        // These two rows are the ends of int and must parse; the two after them lie one step
        // outside and must be refused, not wrapped or clamped.
        QTest::newRow("int max") << "2147483647" << true << INT_MAX;
        QTest::newRow("int min") << "-2147483648" << true << INT_MIN;
        QTest::newRow("above int max") << "2147483648" << false << 0;
        QTest::newRow("below int min") << "-2147483649" << false << 0;
        QTest::newRow("many digits") << "99999999999999999999999" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("two signs") << "--1" << false << 0;
        // Spaces are not trimmed, on either side.
        QTest::newRow("leading space") << " 1" << false << 0;
        QTest::newRow("trailing space") << "1 " << false << 0;
        // Unicode counts these characters as digits, so a parser built on QChar::isDigit() would
        // let them in.
        QTest::newRow("full-width digits") << "１０" << false << 0;
        QTest::newRow("hex") << "0x10" << false << 0;
    }

    void numbers() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        // No row expects 12345, so a parser that reports success without storing a value is
        // caught.
        int parsed = 12345;
        QCOMPARE(ParseDecimalInt(text, parsed), valid);
        if (valid) QCOMPARE(parsed, value);
    }

    void cancelLeavesMembers() {
        LoginFixture f;
        // Cancel button, Esc and the close box, each after typing.
        const std::function<void(LoginFixture&)> ways[] = {
            [](LoginFixture& g) { g.Button("IDCANCEL")->click(); },
            [](LoginFixture& g) { QTest::keyClick(g.Edit("IDC_USER_ID"), Qt::Key_Escape); },
            [](LoginFixture& g) { g.dlg.close(); },
        };
        for (const auto& way : ways) {
            // Each way hides the dialog, so it is shown again for the next. That also refills the
            // fields from the members.
            f.dlg.show();
            // 999 would be accepted in each field, so unchanged members are owed to the cancelling
            // and not to a refusal.
            for (const char* name : kFields) f.Set(name, QStringLiteral("999"));
            f.Edit("IDC_USER_ID")->setFocus();
            way(f);
            QVERIFY(!f.dlg.isVisible());
            QCOMPARE(f.dlg.result(), int(QDialog::Rejected));
            QVERIFY(f.MembersAsGiven());
        }
    }

    // With SPOOLIX_PASSWORD_COMMAND set, an empty password field is taken:
    // the command gives the password. The field says so while empty.
    void emptyPasswordMeansTheCommandWhenItIsSet() {
        for (const bool set : {false, true}) {
            // Filled in the second round alone, and declared before dlg so that it is destroyed
            // after it. The first round counts on the variable being absent from the environment.
            std::optional<ScopedEnv> command;
            if (set) command.emplace("SPOOLIX_PASSWORD_COMMAND", "pass show mail/pop");
            CLoginDlg dlg;
            dlg.m_strServer = "pop.example.jp";
            dlg.m_strUser = "taro";
            dlg.m_nBodyLines = 10;
            dlg.m_nTimeout = 120;
            dlg.show();
            auto* password = dlg.findChild<QLineEdit*>(QStringLiteral("IDC_PASSWORD"));
            QCOMPARE(password->placeholderText(),
                     set ? QStringLiteral("SPOOLIX_PASSWORD_COMMAND") : QString());
            dlg.accept();
            // After a refusal result() is still Rejected although the dialog never closed; the
            // visibility check below tells this from a real cancel.
            QCOMPARE(dlg.result(), int(set ? QDialog::Accepted : QDialog::Rejected));
            QCOMPARE(dlg.isVisible(), !set);
            // The member stays empty: the dialog accepts without putting the command's output
            // there.
            if (set) QCOMPARE(dlg.m_strPassword, std::string());
        }
    }

    void untouchedFieldKeepsItsBytes() {
        CLoginDlg dlg;
        // 0x81 begins a two-byte character in CP932, so alone it has no Unicode text to convert
        // back from. It survives if an untouched field hands back its original bytes instead of
        // encoding what is shown.
        dlg.m_strServer = "pop\x81";  // a lead byte without its trail byte
        dlg.m_strUser = Sjis("太郎");
        // A QLineEdit stops at 32767 characters by default, so 100000 would be cut short unless
        // the dialog raises that limit.
        dlg.m_strPassword = std::string(100000, 'p');  // no length limit
        dlg.show();
        auto* password = dlg.findChild<QLineEdit*>(QStringLiteral("IDC_PASSWORD"));
        QCOMPARE(password->text().size(), 100000);
        // The password is selected when the dialog opens, and typing would replace it. Moving to
        // the end without marking drops the selection, so "qr" is appended.
        password->end(false);
        QTest::keyClicks(password, QStringLiteral("qr"));
        BoxCloser closer;
        dlg.accept();
        QVERIFY(closer.boxes.empty());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.m_strServer, std::string("pop\x81"));
        QCOMPARE(dlg.m_strUser, Sjis("太郎"));
        QCOMPARE(dlg.m_strPassword, std::string(100000, 'p') + "qr");
    }

    // The first empty field in the order server, user, password gets the focus, even if a later
    // one is filled. With nothing empty it is still the password.
    void focusGoesToTheFirstFieldStillToFill() {
        const struct {
            const char* server;
            const char* user;
            const char* password;
            const char* focus;
        } cases[] = {
            {"", "", "", "IDC_POP_SERVER"},
            {"pop.example.jp", "", "", "IDC_USER_ID"},
            {"", "taro", "", "IDC_POP_SERVER"},
            {"pop.example.jp", "taro", "", "IDC_PASSWORD"},
            {"pop.example.jp", "taro", "old", "IDC_PASSWORD"},
        };
        for (const auto& c : cases) {
            CLoginDlg dlg;
            dlg.m_strServer = c.server;
            dlg.m_strUser = c.user;
            dlg.m_strPassword = c.password;
            dlg.show();
            // Exposure is enough here: dlg.focusWidget() is the dialog's own record of its focus
            // child and does not need the window to be active.
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QVERIFY2(dlg.focusWidget() &&
                         dlg.focusWidget()->objectName() == QLatin1String(c.focus),
                     c.focus);
        }
    }

    void opensCentredOnTheMainWindow() {
        QWidget owner;
        owner.setGeometry(300, 200, 800, 560);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        CLoginDlg dlg(&owner);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Frames are compared, not client areas, so the title bar and borders count. Both windows
        // are exposed first, since their frame sizes may not be known earlier.
        const QPoint offset = dlg.frameGeometry().center() - owner.frameGeometry().center();
        // The sum of both distances may be 2, which leaves one pixel of rounding on each axis.
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("off by %1, %2").arg(offset.x()).arg(offset.y())));
        // The owner moved: the next showing follows it.
        dlg.hide();
        // This shifts the owner by 260 and 170 pixels, so a dialog that kept its old place would
        // be off by 430.
        owner.move(40, 30);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QPoint again = dlg.frameGeometry().center() - owner.frameGeometry().center();
        QVERIFY(again.manhattanLength() <= 2);
    }

    void tabOrder() {
        LoginFixture f;
        QVERIFY(f.activated);
        // Seven steps make the full circle, starting after the server and ending on it. The
        // time-out comes after the buttons.
        const char* const order[] = {"IDC_USER_ID", "IDC_PASSWORD", "IDC_BODY_LINES", "IDOK",
                                     "IDCANCEL",    "IDC_TIMEOUT",  "IDC_POP_SERVER"};
        f.Edit("IDC_POP_SERVER")->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), f.Edit("IDC_POP_SERVER"));
        for (const char* name : order) {
            // The key goes to whichever widget has the focus now, so each step starts where the
            // last one landed.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QLatin1String(name));
        }
    }

    void mnemonicsJumpToFields() {
        LoginFixture f;
        QVERIFY(f.activated);
        const struct {
            const char* label;
            Qt::Key key;
            const char* field;
        } mnemonics[] = {
            {"POPサーバー(&S):", Qt::Key_S, "IDC_POP_SERVER"},
            {"ユーザーID(&U):", Qt::Key_U, "IDC_USER_ID"},
            {"パスワード(&P):", Qt::Key_P, "IDC_PASSWORD"},
            {"本文取得行数(&L):", Qt::Key_L, "IDC_BODY_LINES"},
            {"ﾀｲﾑｱｳﾄ秒数(&T):", Qt::Key_T, "IDC_TIMEOUT"},
        };
        // The focus starts on a button, so even the first mnemonic has to move it.
        f.Button("IDCANCEL")->setFocus();
        for (const auto& m : mnemonics) {
            QLabel* label = nullptr;
            for (QLabel* l : f.dlg.findChildren<QLabel*>()) {
                if (l->text() == QString::fromUtf8(m.label)) label = l;
            }
            QVERIFY2(label != nullptr, m.label);
            // The buddy is the widget that a label's Alt+letter puts the focus on.
            QCOMPARE(label->buddy(), f.Edit(m.field));
            QTest::keyClick(&f.dlg, m.key, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), f.Edit(m.field));
        }
    }

    // Every label shows its whole text, beside its field, inside the window.
    void layoutFits() {
        LoginFixture f;
        const QRect client = f.dlg.rect();
        for (QLabel* label : f.dlg.findChildren<QLabel*>()) {
            QString text = label->text();
            // The ampersand marks the mnemonic and is not drawn, so it must not count towards the
            // width.
            text.remove(QLatin1Char('&'));
            const int needed = QFontMetrics(label->font()).horizontalAdvance(text);
            QVERIFY2(needed <= label->width(), qPrintable(text));
            QVERIFY2(client.contains(label->geometry()), qPrintable(text));
            if (QWidget* buddy = label->buddy()) {
                // right() is the last pixel inside the label, so a strict comparison rules out
                // overlap but lets the two touch.
                QVERIFY2(label->geometry().right() < buddy->geometry().left(), qPrintable(text));
                QCOMPARE(label->geometry().center().y(), buddy->geometry().center().y());
            }
        }
        // geometry() is relative to the parent, so it can be compared with the dialog's rectangle
        // for direct children but not for widgets nested deeper.
        for (QWidget* child : f.dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(client.contains(child->geometry()), qPrintable(child->objectName()));
        }
    }

    // The way the application runs it: exec() with the members set, OK
    // pressed by the user.
    void execEndsAcceptedOnEnter() {
        CLoginDlg dlg;
        dlg.m_strServer = "host";
        dlg.m_strUser = "user";
        dlg.m_nBodyLines = 10;
        dlg.m_nTimeout = 120;
        QString serverShown;
        // Set up before exec(), which blocks until the dialog closes. The zero timer fires once
        // the event loop of exec() runs, when the fields are already filled.
        QTimer::singleShot(0, &dlg, [&] {
            serverShown = dlg.findChild<QLineEdit*>(QStringLiteral("IDC_POP_SERVER"))->text();
            auto* password = dlg.findChild<QLineEdit*>(QStringLiteral("IDC_PASSWORD"));
            QTest::keyClicks(password, QStringLiteral("pw"));
            QTest::keyClick(password, Qt::Key_Return);
        });
        // If Enter fails to close the dialog, this makes exec() return Rejected and the comparison
        // fails.
        QTimer::singleShot(5000, &dlg, &QDialog::reject);  // never hang
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(serverShown, QStringLiteral("host"));
        QCOMPARE(dlg.m_strPassword, std::string("pw"));
    }
};

SPOOLIX_QTEST(LoginDlgTest);

#include "LoginDlgTest.moc"
