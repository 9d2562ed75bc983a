// The preview pane: what each hint shows, the body switch, and typing.

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>
#include <string>
#include <vector>

#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"

using mailrecords::Mail;

namespace {

// A raw ISO-2022-JP line in the header and in the body.
const char kJisLine[] = "X-Note: \x1b$BF|K\\8l\x1b(B\r\n";            // 日本語
const char kJisBody[] = "\x1b$B$3$s$K$A$O\x1b(B\r\nsecond line\r\n";  // こんにちは

std::vector<Mail> Mails() {
    std::vector<Mail> mails(3);
    for (int i = 0; i < 3; ++i) {
        mails[i].subject = "mail " + std::to_string(i + 1);
        mails[i].body = "body " + std::to_string(i + 1) + "\r\n";
    }
    mails[2].extraLines = {kJisLine};
    mails[2].body = kJisBody;
    mails[1].body.clear();
    return mails;
}

// The header of mail n of Mails() as the pane shows it.
QString HeaderText(int n) {
    QString text = QStringLiteral(
                       "Message-ID: <%1@example.jp>\nFrom: someone@example.jp\nSubject: mail "
                       "%1\nDate: Mon, 1 Jan 2024 09:00:00 +0900\n")
                       .arg(n);
    // The escape character of the raw ISO-2022-JP line shows as a mark.
    if (n == 3) text += QString::fromUtf8("X-Note: \xEF\xBF\xBD$BF|K\\8l\xEF\xBF\xBD(B\n");
    return text;
}

}  // namespace

class HeaderViewTest : public QObject {
    Q_OBJECT

private slots:
    void hintsShowAndEmpty();
    void bodySwitch();
    void rawJisConvertedOnlyWithTheBody();
    void missingRecordLeavesThePaneEmpty();
    void typedTextIsReplacedAndLimited();
    void copyKeysOfTheHelpText();
};

void HeaderViewTest::hintsShowAndEmpty() {
    Panes p;
    p.Load(Mails());
    // The listing made the first row current; hint 0 empties the pane.
    QCOMPARE(p.preview->GetShownMail(), 1);
    p.preview->OnUpdate(nullptr, 0, nullptr);
    QCOMPARE(p.preview->GetText(), QString());

    // Hint -1 with nothing shown keeps the pane empty.
    p.doc.UpdateAllViews(nullptr, -1);
    QCOMPARE(p.preview->GetShownMail(), 0);
    QCOMPARE(p.preview->GetText(), QString());

    p.preview->OnUpdate(nullptr, 1, nullptr);
    QCOMPARE(p.preview->GetShownMail(), 1);
    QApplication::processEvents();  // the pane lays out its text when idle
    QCOMPARE(p.preview->toPlainText(), HeaderText(1));
    // Each CR LF is one line break: four header lines, no empty lines.
    QCOMPARE(p.preview->GetText(), HeaderText(1));
    QCOMPARE(p.preview->document()->blockCount(), 5);

    p.preview->OnUpdate(nullptr, 0, nullptr);
    QCOMPARE(p.preview->GetShownMail(), 0);
    QCOMPARE(p.preview->GetText(), QString());
}

void HeaderViewTest::bodySwitch() {
    Panes p;
    p.Load(Mails());
    p.Click(0);
    QCOMPARE(p.preview->GetText(), HeaderText(1));

    p.doc.OnViewShowBody();  // on, hint -1
    QCOMPARE(p.preview->GetShownMail(), 1);
    QCOMPARE(p.preview->GetText(), HeaderText(1) + QStringLiteral("\nbody 1\n"));

    // An empty body: the header and one more line break.
    p.Click(1);
    QCOMPARE(p.preview->GetText(), HeaderText(2) + QStringLiteral("\n"));

    p.doc.OnViewShowBody();  // off again
    QCOMPARE(p.preview->GetShownMail(), 2);
    QCOMPARE(p.preview->GetText(), HeaderText(2));
}

void HeaderViewTest::rawJisConvertedOnlyWithTheBody() {
    Panes p;
    p.Load(Mails());
    p.Click(2);
    QCOMPARE(p.preview->GetText(), HeaderText(3));
    QVERIFY(!p.preview->GetText().contains(QChar(0x1b)));

    p.doc.OnViewShowBody();
    const QString shown = p.preview->GetText();
    QVERIFY(!shown.contains(QChar(0x1b)));
    QVERIFY(shown.contains(QString::fromUtf8("X-Note: 日本語\n")));
    QVERIFY(shown.endsWith(QString::fromUtf8("\n\nこんにちは\nsecond line\n")));
    QVERIFY(shown.startsWith(QStringLiteral("Message-ID: <3@example.jp>\n")));
}

void HeaderViewTest::missingRecordLeavesThePaneEmpty() {
    Panes p;
    p.Load(Mails());
    p.doc.m_MailArray.SetSize(5);  // entries 4 and 5 are empty
    p.preview->OnUpdate(nullptr, 2, nullptr);
    QCOMPARE(p.preview->GetText(), HeaderText(2));

    for (long hint : {4L, 9L}) {
        p.preview->OnUpdate(nullptr, hint, nullptr);
        QCOMPARE(p.preview->GetShownMail(), static_cast<int>(hint));
        QCOMPARE(p.preview->GetText(), QString());
        p.doc.m_bShowBody = !p.doc.m_bShowBody;
        p.doc.UpdateAllViews(nullptr, -1);
        QCOMPARE(p.preview->GetText(), QString());
    }
}

void HeaderViewTest::typedTextIsReplacedAndLimited() {
    Panes p;
    p.Load(Mails());
    p.Click(0);
    QVERIFY(!p.preview->isReadOnly());
    p.preview->setFocus();
    p.preview->moveCursor(QTextCursor::End);
    QTest::keyClicks(p.preview, QStringLiteral("typed"));
    QCOMPARE(p.preview->GetText(), HeaderText(1) + QStringLiteral("typed"));
    p.preview->OnUpdate(nullptr, 2, nullptr);
    QCOMPARE(p.preview->GetText(), HeaderText(2));

    // Typing stops at the limit; pasted and composed text is cut to what
    // still fits.
    const int limit = CHeaderView::kTypingLimit;
    const QString line = QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    QString full = line.repeated((limit - 5) / line.size());
    full += QString(limit - 5 - full.size(), QLatin1Char('x'));
    p.preview->setPlainText(full);
    p.preview->moveCursor(QTextCursor::End);
    QTest::keyClicks(p.preview, QStringLiteral("a"));
    QApplication::clipboard()->setText(QStringLiteral("12"));
    p.preview->paste();
    QInputMethodEvent composed;  // text from an input method
    composed.setCommitString(QString::fromUtf8("日本語漢字"));
    QApplication::sendEvent(p.preview, &composed);
    QTest::keyClicks(p.preview, QStringLiteral("z"));
    QCOMPARE(p.preview->GetText().size(), qsizetype{limit});
    QVERIFY(p.preview->GetText().endsWith(QString::fromUtf8("xa12日本")));

    // Keys that add nothing still work at the limit.
    QTest::keyClick(p.preview, Qt::Key_Backspace);
    QApplication::clipboard()->setText(QStringLiteral("345"));
    p.preview->paste();
    QCOMPARE(p.preview->GetText().size(), qsizetype{limit});
    QVERIFY(p.preview->GetText().endsWith(QString::fromUtf8("xa12日3")));
}

// The usage text names Ctrl+Ins for copying from the preview; Ctrl+C, the
// usual key here, copies too.
void HeaderViewTest::copyKeysOfTheHelpText() {
    Panes p;
    p.Load(Mails());
    p.Click(0);
    p.preview->setFocus();
    for (QKeyCombination keys : {QKeyCombination(Qt::ControlModifier, Qt::Key_Insert),
                                 QKeyCombination(Qt::ControlModifier, Qt::Key_C)}) {
        QApplication::clipboard()->setText(QStringLiteral("old"));
        p.preview->selectAll();
        QTest::keyClick(p.preview, keys.key(), keys.keyboardModifiers());
        QCOMPARE(QApplication::clipboard()->text(), HeaderText(1));
    }
}

SPOOLIX_QTEST(HeaderViewTest);
#include "HeaderViewTest.moc"
