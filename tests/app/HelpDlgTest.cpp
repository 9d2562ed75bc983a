/*
 * Checks the text, layout and closing behaviour of the usage, command-line option and about
 * dialogs. The text checks split a dialog's CP932 string after each CR LF and compare it with
 * reference pieces, first piece by piece and then as one joined string. The widget checks build a
 * dialog on the stack, find its children by object name and compare their state, with Qt's waiting
 * macros where the window system may answer late. QtTest runs the private slots as separate tests,
 * and each slot makes its own dialogs, so no order between them matters.
 */
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <string>
#include <vector>

#include "app/AboutDlg.h"
#include "app/CmdLineDlg.h"
#include "app/HelpTexts.h"
#include "app/UsageDlg.h"
#include "mail/CodePage.h"
#include "support/qt/QtTestMain.h"
#include "tests/app/DialogTestSupport.h"
#include "ui/QtText.h"

using dialogtest::ReferencePieces;
using dialogtest::SplitAfterCrLf;

namespace {

// Compares two lists of CP932 lines one by one, naming the first that differs.
void CompareLines(const std::vector<std::string>& actual,
                  const std::vector<std::string>& expected) {
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        // The two texts go into one arg call, which fills %2 and %3 in a single pass, so a percent
        // sign in the first text is not taken for a place marker. By default a failed check
        // returns from this helper only, and the calling test goes on to its next check.
        QVERIFY2(actual[i] == expected[i],
                 qPrintable(QStringLiteral("line %1: %2 instead of %3")
                                .arg(i + 1)
                                .arg(FromSjis(actual[i]).toHtmlEscaped(),
                                     FromSjis(expected[i]).toHtmlEscaped())));
    }
    QCOMPARE(actual.size(), expected.size());
}

// Adds no separator: the pieces must carry their own line ends for the result to equal a dialog's
// text.
std::string Joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += piece;
    return text;
}

// Looks the edit up by object name and gives null if there is none. The dialog keeps ownership, so
// the pointer must not outlive it.
QPlainTextEdit* UsageEdit(CUsageDlg& dlg) {
    return dlg.findChild<QPlainTextEdit*>(QStringLiteral("IDC_USAGE_TEXT"));
}

}  // namespace

// The usage and option texts against the reference copies, byte for byte.
class HelpTextsTest : public QObject {
    Q_OBJECT

private slots:
    void usageText() {
        const std::vector<std::string> expected = ReferencePieces("usage-text.txt");
        // Pins the size of the reference itself, so text added to or removed from the usage needs
        // this number changed too, along with the counts in eachDialogComposesAnew and
        // showsTheTextReadOnly.
        QCOMPARE(int(expected.size()), 196);
        CUsageDlg dlg;
        // The member is read without showing the dialog, so the constructor must already have
        // filled it.
        CompareLines(SplitAfterCrLf(dlg.m_strUsage), expected);
        // Compares the unsplit string as well, so the result does not rest on how SplitAfterCrLf
        // cuts the text.
        QVERIFY(dlg.m_strUsage == Joined(expected));
    }

    void optionText() {
        const std::vector<std::string> expected = ReferencePieces("option-text.txt");
        QCOMPARE(int(expected.size()), 17);
        CompareLines(SplitAfterCrLf(CCmdLineDlg::OptionText()), expected);
        QVERIFY(CCmdLineDlg::OptionText() == Joined(expected));
    }

    // Every character of the texts has a CP932 form and comes back the same.
    void textsAreCp932() {
        for (auto lines : {UsageLines(), OptionPieces()}) {
            for (std::string_view line : lines) {
                const std::string sjis = Utf8ToSjis(line);
                // A string_view need not end in a null character, so the message is made from a
                // std::string copy.
                QVERIFY2(SjisToUtf8(sjis) == line, std::string(line).c_str());
                // The stored lines must not hold line ends of their own: an embedded CR LF would
                // give an extra piece when the composed text is split.
                QVERIFY2(sjis.find('\r') == std::string::npos, std::string(line).c_str());
                QVERIFY2(sjis.find('\n') == std::string::npos, std::string(line).c_str());
            }
        }
    }

    // The usage text names every key and command the window has gained.
    void usageTextNamesTheKeysOfToday() {
        CUsageDlg dlg;
        // Searching is done on Unicode text because the second byte of a CP932 character can equal
        // an ASCII letter, so a byte search could match inside a character.
        const QString text = FromSjis(dlg.m_strUsage);
        for (const char* key : {"Ctrl+B", "Ctrl+R", "Ctrl+F", "F5", "Delete", "Esc", "中止",
                                "並べ替え", "マークしたメールだけ表示", "同じ差出人のメールをマーク",
                                "容量の大きいメールをマーク", "マークを全て解除", "読みやすく表示",
                                "最新の状態に更新"}) {
            QVERIFY2(text.contains(QString::fromUtf8(key)), key);
        }
        for (const char* untrue : {"IPアドレス直では上手くいかない", "ISO-2022JP しか対応していません"}) {
            QVERIFY2(!text.contains(QString::fromUtf8(untrue)), untrue);
        }
    }

    // Each showing composes the text anew: a changed member does not stick.
    void eachDialogComposesAnew() {
        CUsageDlg first;
        first.m_strUsage = "changed";
        // Built while the first dialog still lives with its changed text, so a string shared
        // between the two would show up as a wrong line count.
        CUsageDlg second;
        QCOMPARE(int(SplitAfterCrLf(second.m_strUsage).size()), 196);
    }
};

class UsageDlgTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheTextReadOnly() {
        CUsageDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("使い方"));
        QPlainTextEdit* edit = UsageEdit(dlg);
        QVERIFY(edit != nullptr);
        QVERIFY(edit->isReadOnly());
        QString expected = FromSjis(dlg.m_strUsage);
        // The edit returns its blocks joined by a bare line feed, so the CR LF pairs are reduced
        // before comparing.
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        expected.chop(1);  // the last line end leaves an empty last line
        QCOMPARE(edit->toPlainText(), expected + QLatin1Char('\n'));
        // 196 line ends separate 197 blocks, the last one empty.
        QCOMPARE(edit->document()->blockCount(), 197);
        QCOMPARE(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Asks the dialog which child holds its focus, which also works when the window is not the
        // active one.
        QCOMPARE(dlg.focusWidget(), edit);
    }

    void windowCanBeSizedMinimisedAndMaximised() {
        CUsageDlg dlg;
        const Qt::WindowFlags flags = dlg.windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        // A fixed-size window has equal minimum and maximum sizes.
        QVERIFY(dlg.minimumSize() != dlg.maximumSize());
    }

    // The arrows of the example's second line stand under the two double
    // quotes of the first: each quote's middle lies within its arrow.
    void arrowsStandUnderTheQuotes() {
        CUsageDlg dlg;
        dlg.show();
        QPlainTextEdit* edit = UsageEdit(dlg);
        const QFontMetricsF fixed(edit->font());
        // A narrow and a wide letter of equal width show that the font is fixed-pitch, which
        // lining up with spaces depends on.
        QCOMPARE(fixed.horizontalAdvance(u'i'), fixed.horizontalAdvance(u'W'));
        // Lines 176 and 177 of the text.
        const QTextBlock quotes = edit->document()->findBlockByNumber(175);
        const QTextBlock arrows = edit->document()->findBlockByNumber(176);
        // Makes sure the block number still points at the example. If lines are added or removed
        // above it, both numbers must move.
        QVERIFY(quotes.text().startsWith(QStringLiteral("       \"/")));
        const QFontMetricsF metrics(edit->font());
        // Gives the left and right edge of one character, measured from the start of the line.
        // With half-width characters 8 wide, a quote at index 7 spans 56 to 64 with its middle at
        // 60. An arrow 16 wide starting at 48 covers it, one starting at 64 does not.
        auto span = [&](const QString& line, int index) {
            const qreal left = metrics.horizontalAdvance(line.left(index));
            return std::make_pair(left, left + metrics.horizontalAdvance(line.at(index)));
        };
        const int quote[] = {int(quotes.text().indexOf(u'"')),
                             int(quotes.text().lastIndexOf(u'"'))};
        const int arrow[] = {int(arrows.text().indexOf(u'↑')),
                             int(arrows.text().lastIndexOf(u'↑'))};
        for (int i = 0; i < 2; ++i) {
            const auto [quoteLeft, quoteRight] = span(quotes.text(), quote[i]);
            const auto [arrowLeft, arrowRight] = span(arrows.text(), arrow[i]);
            const qreal middle = (quoteLeft + quoteRight) / 2;
            QVERIFY2(arrowLeft <= middle && middle <= arrowRight,
                     qPrintable(QStringLiteral("quote %1 at %2, arrow %3..%4")
                                    .arg(i + 1)
                                    .arg(middle)
                                    .arg(arrowLeft)
                                    .arg(arrowRight)));
        }
    }

    // Shown or resized, the edit fills the client area and nothing is selected.
    void editFillsClientAreaWithoutSelection() {
        CUsageDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QPlainTextEdit* edit = UsageEdit(dlg);
        QCOMPARE(edit->geometry(), dlg.rect());
        QVERIFY(!edit->textCursor().hasSelection());
        QCOMPARE(edit->textCursor().position(), 0);
        QCOMPARE(edit->verticalScrollBar()->value(), 0);

        const QSize sizes[] = {{300, 200}, {900, 700}, {120, 80}, {640, 480}};
        for (const QSize& size : sizes) {
            // Selecting everything before each resize makes the later check prove that the resize
            // clears the selection.
            edit->selectAll();
            dlg.resize(size);
            QTRY_COMPARE(dlg.size(), size);
            QCOMPARE(edit->geometry(), dlg.rect());
            QVERIFY(!edit->textCursor().hasSelection());
        }

        edit->selectAll();
        // The maximised state can be reported before the new size arrives, so the wait below also
        // needs the size to differ from this one.
        const QSize before = dlg.size();
        dlg.showMaximized();
        QTRY_VERIFY(dlg.isMaximized() && dlg.size() != before);
        QCOMPARE(edit->geometry(), dlg.rect());
        QVERIFY(!edit->textCursor().hasSelection());
    }

    // A resize keeps the caret where the user put it and keeps it in view.
    void resizeKeepsTheCaret() {
        CUsageDlg dlg;
        dlg.show();
        QPlainTextEdit* edit = UsageEdit(dlg);
        // Block 140 lies far below the first screen, so a resize that reset the caret or the
        // scroll position would be noticed.
        QTextCursor cursor(edit->document()->findBlockByNumber(140));
        edit->setTextCursor(cursor);
        dlg.resize(dlg.width() - 40, dlg.height() - 40);
        QTRY_COMPARE(edit->geometry(), dlg.rect());
        QCOMPARE(edit->textCursor().blockNumber(), 140);
        QVERIFY(edit->viewport()->rect().intersects(edit->cursorRect()));
    }

    void showingAgainStartsAtTheTop() {
        CUsageDlg dlg;
        dlg.show();
        QPlainTextEdit* edit = UsageEdit(dlg);
        // Moving to the end while keeping the anchor selects the whole text, so both the caret and
        // the selection have something to be reset by the second show.
        edit->moveCursor(QTextCursor::End, QTextCursor::KeepAnchor);
        dlg.hide();
        dlg.show();
        QVERIFY(!edit->textCursor().hasSelection());
        QCOMPARE(edit->textCursor().position(), 0);
    }

    void closesWithEscAndEnter() {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            CUsageDlg dlg;
            dlg.show();
            // The key goes to the edit and not to the dialog, so the edit must let Esc and Enter
            // through.
            QTest::keyClick(UsageEdit(dlg), key);
            QVERIFY(!dlg.isVisible());
        }
    }
};

class CmdLineDlgTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheOptionText() {
        CCmdLineDlg dlg;
        auto* label = dlg.findChild<QLabel*>(QStringLiteral("IDC_OPTIONS_TEXT"));
        QVERIFY(label != nullptr);
        // The first round looks at the label before the dialog is shown and the second after, so
        // the text must be complete from construction and unchanged by showing.
        for (int shown = 0; shown < 2; ++shown) {
            QVERIFY(!label->text().contains(QStringLiteral("cption")));
            QString text = label->text();
            // The label must hold bare line feeds: a CR LF in it would become CR CR LF here and
            // fail the comparison.
            text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            QVERIFY(ToSjis(text) == Joined(ReferencePieces("option-text.txt")));
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        }
        QCOMPARE(dlg.windowTitle(), QStringLiteral("ｺﾏﾝﾄﾞﾗｲﾝ ｵﾌﾟｼｮﾝ"));
        // As plain text, characters such as angle brackets are not read as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->alignment() & Qt::AlignLeft);
    }

    // Every line of the text fits in the label and the label in the window.
    void textFits() {
        CCmdLineDlg dlg;
        dlg.show();
        auto* label = dlg.findChild<QLabel*>(QStringLiteral("IDC_OPTIONS_TEXT"));
        QVERIFY(dlg.rect().contains(label->geometry()));
        const QFontMetrics metrics(label->font());
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 18);  // the text ends with a line end
        for (const QString& line : lines) {
            QVERIFY2(metrics.horizontalAdvance(line) <= label->width(), qPrintable(line));
        }
        // No line wraps, so the 17 lines take 17 lines of height.
        QVERIFY(metrics.lineSpacing() * 16 + metrics.height() <= label->height());
    }

    void closesWithEscAndEnter() {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            CCmdLineDlg dlg;
            dlg.show();
            QTest::keyClick(&dlg, key);
            QVERIFY(!dlg.isVisible());
        }
    }
};

class AboutDlgTest : public QObject {
    Q_OBJECT

private slots:
    void showsIconAndVersion() {
        CAboutDlg dlg;
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(Spoolix)"));
        auto* version = dlg.findChild<QLabel*>(QStringLiteral("version"));
        QCOMPARE(version->text(), QStringLiteral("Spoolix Version 0.19"));
        QCOMPARE(version->alignment(), Qt::AlignCenter);
        QCOMPARE(version->frameShadow(), QFrame::Sunken);
        // contentsRect leaves out the frame, so the text must fit inside the sunken border.
        QVERIFY(QFontMetrics(version->font()).horizontalAdvance(version->text()) <=
                version->contentsRect().width());
        auto* icon = dlg.findChild<QLabel*>(QStringLiteral("icon"));
        QCOMPARE(icon->pixmap().size(), QSize(32, 32));
        QVERIFY(icon->contentsRect().width() >= 32 && icon->contentsRect().height() >= 32);
        // Only direct children are checked because a widget's geometry is relative to its parent,
        // and deeper ones would be in other coordinates.
        for (QWidget* child : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QVERIFY2(dlg.rect().contains(child->geometry()), qPrintable(child->objectName()));
        }
    }

    void okAndEnterClose() {
        {
            CAboutDlg dlg;
            dlg.show();
            auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("IDOK"));
            QVERIFY(ok->isDefault());
            ok->click();
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        {
            CAboutDlg dlg;
            // exec blocks, so the key press is queued first and delivered by the dialog's own
            // event loop. If it has no effect, the second timer rejects the dialog and the
            // comparison fails.
            QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Return); });
            QTimer::singleShot(5000, &dlg, &QDialog::reject);  // never hang
            QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        }
    }
};

// The test classes are defined in this source file, so their moc output is included at the end,
// after the definitions it needs.
SPOOLIX_QTEST(HelpTextsTest);
SPOOLIX_QTEST(UsageDlgTest);
SPOOLIX_QTEST(CmdLineDlgTest);
SPOOLIX_QTEST(AboutDlgTest);

#include "HelpDlgTest.moc"
