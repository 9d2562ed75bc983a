// The mends of the message list: no sideways scrolling on clicks and keys,
// the current row kept across a pass, whole five-digit numbers, bounded
// tool tips, the selection shown while the preview has the focus; and a
// refresh that keeps marks, order and find text of the messages still there.

#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "support/FakePop3Server.h"
#include "support/qt/QtTestMain.h"
#include "ui/ListViewModel.h"
#include "ui/Panes.h"

using mailrecords::Mail;

namespace {

std::vector<Mail> PlainMails(int count) {
    std::vector<Mail> mails(count);
    for (int i = 0; i < count; ++i) mails[i].subject = "mail " + std::to_string(i + 1);
    return mails;
}

std::string Message(int n, const std::string& subject) {
    return "Message-ID: <" + std::to_string(n) + "@example.jp>\r\nFrom: s" + std::to_string(n) +
           "@example.jp\r\nSubject: " + subject +
           "\r\nDate: Mon, 1 Jan 2024 09:00:00 +0900\r\n\r\nbody\r\n";
}

// A list connected to a fake server holding messages.
struct Connected : Panes {
    FakePop3Server server;

    // uidl: whether the server gives its messages ids.
    explicit Connected(const FakePop3Server::Lines& messages, bool uidl = true) {
        server.SetUidl(uidl);
        server.UseMailbox(messages);
        ConnectTo(server);
    }
    int RowWithSubject(const char* subject) const {
        for (int row = 0; row < list->GetItemCount(); ++row) {
            if (list->GetItemText(row, 6) == QString::fromUtf8(subject)) return row;
        }
        return -1;
    }
};

}  // namespace

class ListMendsTest : public QObject {
    Q_OBJECT

private slots:
    void clicksAndArrowKeysNeverScrollSideways();
    void theCurrentRowSurvivesADeletion();
    void fiveDigitNumbersShowWhole();
    void sizeColumnShowsTheWholeValue();
    void toolTipsAreBounded();
    void selectionShowsWhileThePreviewHasTheFocus();
    void refreshKeepsMarksOrderAndFindTextOfSurvivors();
    void refreshDropsTheMarkOfATwin();
};

void ListMendsTest::clicksAndArrowKeysNeverScrollSideways() {
    Panes p;
    p.Load(PlainMails(30));
    p.window.resize(400, 400);  // the subject column reaches far past the right edge
    QApplication::processEvents();
    QScrollBar* sideways = p.list->horizontalScrollBar();
    QVERIFY(sideways->maximum() > 0);
    QCOMPARE(sideways->value(), 0);
    // A click on the partly visible subject cell.
    const QRect subject = p.list->GetItemRect(3, 6);
    QVERIFY(subject.right() > p.list->viewport()->width());
    QTest::mouseClick(p.list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(p.list->viewport()->width() - 5, subject.center().y()));
    QCOMPARE(p.list->GetNextItem(-1, LVNI_FOCUSED), 3);
    QCOMPARE(sideways->value(), 0);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_End, Qt::Key_Up,
                        Qt::Key_Left, Qt::Key_Home}) {
        QTest::keyClick(p.list->viewport(), key);
        QCOMPARE(sideways->value(), 0);
    }
    // The scroll bar still scrolls, and keys then leave it where it is.
    sideways->setValue(120);
    QTest::keyClick(p.list->viewport(), Qt::Key_Down);
    QCOMPARE(sideways->value(), 120);
}

void ListMendsTest::theCurrentRowSurvivesADeletion() {
    Connected p({Message(1, "a"), Message(2, "b"), Message(3, "c"), Message(4, "d")});
    p.DoubleClick(0);
    p.Click(2);  // c is current
    p.list->OnDeleteMarked();
    QCOMPARE(p.list->GetItemCount(), 3);
    // c is now row 1: focused and selected, so Space works at once.
    QCOMPARE(p.list->GetNextItem(-1, LVNI_FOCUSED), 1);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{1}));
    p.list->OnToggleMark();
    QVERIFY(p.list->IsMarked(1));
    QCOMPARE(p.preview->GetShownMail(), 2);  // and the preview follows it again
}

void ListMendsTest::fiveDigitNumbersShowWhole() {
    Panes p;
    p.Load(PlainMails(10000));
    const QString number = p.list->GetItemText(9999, 0);
    QCOMPARE(number, QStringLiteral("10000"));
    const QRect cell = p.list->GetItemRect(9999, 0);
    const int stateImage = 16;
    bool shortened = true;
    CListViewEx::FitTextToWidth(p.list->fontMetrics(), number, cell.width() - stateImage, 4,
                                &shortened);
    QVERIFY(!shortened);
}

void ListMendsTest::sizeColumnShowsTheWholeValue() {
    // The message that blocks every client must read whole, however large.
    const struct {
        int32_t size;
        const char* text;
    } cases[] = {
        {1000 * 1024, " 1000KB"},
        {123456 * 1024, "123456KB"},
        {1500000000, "1464844KB"},  // 1.5 GB
    };
    for (const auto& c : cases) {
        Panes p;
        std::vector<Mail> mails(3);
        mails[1].size = c.size;
        p.Load(mails);
        const QString text = p.list->GetItemText(1, 2);
        QCOMPARE(text, QString::fromLatin1(c.text));
        bool shortened = true;
        CListViewEx::FitTextToWidth(p.list->fontMetrics(), text, p.list->GetItemRect(1, 2).width(),
                                    12, &shortened);
        QVERIFY2(!shortened, c.text);
    }
}

void ListMendsTest::toolTipsAreBounded() {
    Panes p;
    std::vector<Mail> mails(1);
    // 5,000 characters: twenty encoded words of 250 (each piece of a header
    // is cut at 256 bytes).
    for (int i = 0; i < 20; ++i)
        mails[0].subject += "=?US-ASCII?Q?" + std::string(250, 'x') + "?= ";
    p.Load(mails);
    QVERIFY(p.list->GetItemText(0, 6).size() >= 5000);
    const QString tip = p.list->model()->index(0, 6).data(Qt::ToolTipRole).toString();
    const QStringList lines = tip.split(u'\n');
    QVERIFY(lines.size() <= CListViewModel::kToolTipLines);
    for (const QString& line : lines)
        QVERIFY(line.size() <= CListViewModel::kToolTipLineLength + 3);
    QVERIFY(tip.endsWith(QStringLiteral("...")));
    // A short text is its own tip.
    QCOMPARE(CListViewModel::ToolTipOf(QStringLiteral("hello")), QStringLiteral("hello"));
    // A line never splits a character outside the basic plane.
    const QString wide = QString(79, u'a') + QString::fromUtf8("😀") + QStringLiteral("b");
    QCOMPARE(CListViewModel::ToolTipOf(wide).split(u'\n').first(), QString(79, u'a'));
}

void ListMendsTest::selectionShowsWhileThePreviewHasTheFocus() {
    Panes p;
    p.Load(PlainMails(3));
    p.Click(1);
    p.preview->setFocus();
    QTRY_VERIFY(p.preview->hasFocus());
    QApplication::processEvents();
    const QImage shot = p.list->viewport()->grab().toImage();
    const int x = p.list->viewport()->width() - 10;  // right of every text
    const QColor selected = shot.pixelColor(x, p.list->GetItemRect(1).center().y());
    const QColor other = shot.pixelColor(x, p.list->GetItemRect(0).center().y());
    QVERIFY2(selected != other, "the row of the preview stands out");
    QVERIFY(selected != p.list->palette().color(QPalette::Active, QPalette::Highlight));
}

void ListMendsTest::refreshKeepsMarksOrderAndFindTextOfSurvivors() {
    Connected p({Message(1, "spam one"), Message(2, "keep"), Message(3, "spam two"),
                 Message(4, "spam three")});
    p.list->SortBy(6, Qt::DescendingOrder);
    p.list->SetFindText(QStringLiteral("spam"));
    for (int row : {0, 2, 3}) p.list->ToggleRowMark(row);
    p.Click(2);  // "spam two" current
    // Another client deletes "spam one"; a new message arrives.
    p.server.SetMessages({Message(2, "keep"), Message(3, "spam two"), Message(4, "spam three"),
                          Message(5, "spam four")});

    QVERIFY(CCommandRouter::Dispatch({&p.doc}, ID_FILE_REFRESH));
    QVERIFY(p.ui.boxes.empty());
    QCOMPARE(p.list->GetItemCount(), 4);
    const int two = p.RowWithSubject("spam two");
    const int three = p.RowWithSubject("spam three");
    const int four = p.RowWithSubject("spam four");
    QCOMPARE(p.list->GetMarkedCount(), 2);
    QVERIFY(p.list->IsMarked(two) && p.list->IsMarked(three) && !p.list->IsMarked(four));
    QCOMPARE(p.list->FindText(), QStringLiteral("spam"));
    QCOMPARE(p.list->SortColumn(), 6);
    QCOMPARE(p.list->SortOrder(), Qt::DescendingOrder);
    std::vector<int> shown;
    for (int position = 0; position < p.list->GetShownCount(); ++position) {
        shown.push_back(p.list->RowAtPosition(position));
    }
    QCOMPARE(shown, (std::vector<int>{two, three, four}));
    QCOMPARE(p.list->GetNextItem(-1, LVNI_FOCUSED), two);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{two}));
}

void ListMendsTest::refreshDropsTheMarkOfATwin() {
    // Two messages that look the same on a server without ids: the mark of
    // one cannot be told from the other after a refresh, so it goes rather
    // than land on the wrong one.
    Connected p({Message(1, "a"), Message(2, "b"), Message(2, "b")}, false);
    p.list->ToggleRowMark(1);
    p.list->ToggleRowMark(0);
    p.server.SetMessages({Message(1, "a"), Message(2, "b")});
    QVERIFY(p.doc.RefreshMail());
    QCOMPARE(p.list->GetItemCount(), 2);
    QVERIFY(p.list->IsMarked(0));
    QVERIFY(!p.list->IsMarked(1));
    QCOMPARE(p.list->GetMarkedCount(), 1);
}

SPOOLIX_QTEST(ListMendsTest);
#include "ListMendsTest.moc"
