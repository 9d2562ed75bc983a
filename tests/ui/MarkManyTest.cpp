// Marking many messages at once: the four mark commands, their menus, and
// the Delete key of the list.

#include <QAction>
#include <QMenu>
#include <QTest>
#include <string>
#include <vector>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "fw/Text.h"
#include "support/qt/QtTestMain.h"
#include "ui/MainFrame.h"
#include "ui/Panes.h"

using mailrecords::Mail;

namespace {

// Marked rows in ascending order, as table rows from 0 and not as positions among the rows shown.
// With a find text that shows rows 0, 2, 3 and 5, the last one is still reported as 5.
std::vector<int> MarkedRows(const CSpoolixView& list) {
    std::vector<int> rows;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (list.IsMarked(row)) rows.push_back(row);
    }
    return rows;
}

// Asks the router with the list as the only target, so the answer is the list's own rule, with no
// window or menu action involved.
bool Enabled(CSpoolixView& list, unsigned id) {
    return CCommandRouter::Update({&list}, id).m_bEnabled;
}

// Six mails chosen for their borders. Rows 0, 2 and 3 have one address in three notations and
// differing case, and row 5 has an address that merely begins the same. The sizes 1024 and 1025
// lie on either side of a step in the size column.
std::vector<Mail> Mails() {
    std::vector<Mail> mails(6);
    const struct {
        const char* from;
        int32_t size;
    } rows[] = {
        {"Spam King <king@spam.example>", 2000},      {"alice@example.jp", 1024 * 1024},
        {"\"Other name\" <KING@Spam.Example>", 1025}, {"king@spam.example (Spam King)", 1024},
        {"Bob <bob@example.jp>", 5 * 1024 * 1024},    {"king@spam.example.net", 10},
    };
    for (int i = 0; i < 6; ++i) {
        mails[i].from = rows[i].from;
        mails[i].size = rows[i].size;
        mails[i].subject = "mail " + std::to_string(i + 1);
    }
    return mails;
}

// Holds the count as well, so comparing the whole text also checks the number told to the user.
std::string MarkedStatus(int count) { return FormatSjis("削除マークの付いたメール: %d 通", count); }

}  // namespace

class MarkManyTest : public QObject {
    Q_OBJECT

private slots:
    void sameSenderMarksEveryMessageFromTheAddress_data();
    void sameSenderMarksEveryMessageFromTheAddress();
    void shownMarksOnlyWhatTheFindTextShows();
    void largeAsksForTheSizeInKilobytes();
    void unmarkAllAndTheUpdateRules();
    void deleteKeyRunsTheDeletionInTheListOnly();
    void menusOfTheWindowAndTheList();
};

// The addresses compared are found at once, or were found beforehand by the
// list's worker thread: both mark the same rows.
void MarkManyTest::sameSenderMarksEveryMessageFromTheAddress_data() {
    QTest::addColumn<bool>("prepared");
    QTest::newRow("addresses found when asked") << false;
    QTest::newRow("addresses found beforehand by the worker") << true;
}

void MarkManyTest::sameSenderMarksEveryMessageFromTheAddress() {
    QFETCH(bool, prepared);
    Panes p;
    p.Load({});
    // With an empty table there is no current row, hence no sender to compare with.
    QVERIFY(!Enabled(*p.list, ID_EDIT_MARK_SAME_SENDER));  // no current message
    p.Load(Mails());
    // Waits until the worker has nothing left to do. In the other data row the test goes straight
    // on, so the command may have to find the addresses itself.
    if (prepared) QTRY_VERIFY(!p.list->HasRowsToPrepare());
    QVERIFY(Enabled(*p.list, ID_EDIT_MARK_SAME_SENDER));  // the first row is current
    p.Click(3);
    QCOMPARE(p.preview->GetShownMail(), 4);
    // The click has sent hints of its own. They are dropped so that the check below sees only
    // those sent by marking.
    p.recorder.hints.clear();
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_MARK_SAME_SENDER));
    // Name, comment and letter case are ignored, so the three notations match. Row 5 is left out
    // because the whole address must be equal, not just its beginning.
    QCOMPARE(MarkedRows(*p.list), (std::vector<int>{0, 2, 3}));  // not spam.example.net
    QCOMPARE(p.list->GetMarkedCount(), 3);
    QCOMPARE(p.ui.statusTexts.back(), MarkedStatus(3));
    QVERIFY2(p.recorder.hints.empty(), "marking moves neither the current row nor the preview");
    QCOMPARE(p.list->GetCurrentRow(), 3);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{3}));
    // Marks already set stay; a second run adds nothing.
    p.list->OnMarkSameSender();
    // The command sets marks and doesn't toggle them. If it toggled, this second run would leave
    // 0.
    QCOMPARE(p.list->GetMarkedCount(), 3);
}

void MarkManyTest::shownMarksOnlyWhatTheFindTextShows() {
    Panes p;
    p.Load(Mails());
    p.list->SetFindText(QStringLiteral("KING"));
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_MARK_SHOWN));
    // The find text is matched without regard to case and anywhere in the sender, so row 5 is
    // included here, unlike with the same-sender command.
    QCOMPARE(MarkedRows(*p.list), (std::vector<int>{0, 2, 3, 5}));
    QCOMPARE(p.ui.statusTexts.back(), MarkedStatus(4));
    p.list->SetFindText(QStringLiteral("no such text"));
    // The table still has six rows, but none is shown, so there is nothing for the command to
    // mark.
    QVERIFY(!Enabled(*p.list, ID_EDIT_MARK_SHOWN));
    p.list->SetFindText(QString());
    QVERIFY(Enabled(*p.list, ID_EDIT_MARK_SHOWN));
}

void MarkManyTest::largeAsksForTheSizeInKilobytes() {
    Panes p;
    p.Load(Mails());
    // At least 2 KB as the size column shows it: 1025 bytes show as 2KB.
    p.ui.numberAnswers = {2, std::nullopt};
    // Takes the first queued answer, 2; the later call gets the empty one, which stands for
    // Cancel.
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_MARK_LARGE));
    QCOMPARE(p.ui.numberPrompts.size(), size_t{1});
    QCOMPARE(p.ui.numberPrompts[0], Sjis("この容量(KB)以上のメールに削除マークを付けます:"));
    // Sizes are rounded up to whole KB before the comparison: 2000 and 1025 bytes both count as 2
    // KB and are marked, while 1024 is 1 KB and is not. Comparing with 2048 bytes would lose rows
    // 0 and 2.
    QCOMPARE(MarkedRows(*p.list), (std::vector<int>{0, 1, 2, 4}));
    QCOMPARE(p.ui.statusTexts.back(), MarkedStatus(4));
    // Cancelled: nothing changes.
    p.ui.statusTexts.clear();
    p.list->OnMarkLarge();
    QCOMPARE(p.list->GetMarkedCount(), 4);
    QVERIFY(p.ui.statusTexts.empty());
}

void MarkManyTest::unmarkAllAndTheUpdateRules() {
    Panes p;
    QVERIFY(!Enabled(*p.list, ID_EDIT_MARK_LARGE));
    QVERIFY(!Enabled(*p.list, ID_EDIT_MARK_SHOWN));
    p.Load(Mails());
    QVERIFY(Enabled(*p.list, ID_EDIT_MARK_LARGE));
    QVERIFY(!Enabled(*p.list, ID_EDIT_UNMARK_ALL));
    // The find text only serves to mark some of the rows. It is cleared again before the marks are
    // removed.
    p.list->SetFindText(QStringLiteral("example.jp"));
    p.list->OnMarkShown();
    p.list->SetFindText(QString());
    QVERIFY(Enabled(*p.list, ID_EDIT_UNMARK_ALL));
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_UNMARK_ALL));
    QVERIFY(MarkedRows(*p.list).empty());
    // Row 1 matched the find text by its sender and so had been marked. Its mark column must be
    // back to the text of an unmarked row.
    QCOMPARE(p.list->GetItemText(1, 3), QStringLiteral("----"));
    QCOMPARE(p.ui.statusTexts.back(), MarkedStatus(0));
    QVERIFY(!Enabled(*p.list, ID_EDIT_DELETE_MARKED));
}

void MarkManyTest::deleteKeyRunsTheDeletionInTheListOnly() {
    Panes p;
    p.Load(Mails());
    QTest::keyClick(p.list->viewport(), Qt::Key_Delete);
    QVERIFY(p.ui.confirmations.empty());  // nothing marked: no question
    p.Click(1);
    p.list->ToggleRowMark(1);
    // An empty answer cancels the question, so the deletion stops there and the mark must survive.
    p.ui.confirmAnswers = {std::nullopt};
    QTest::keyClick(p.list->viewport(), Qt::Key_Delete);
    QCOMPARE(p.ui.confirmations.size(), size_t{1});
    QCOMPARE(p.ui.confirmations[0].m_strWarning,
             Sjis("削除されたメールは二度と復活できません!!\nメールを削除しますか?"));
    QCOMPARE(p.list->GetMarkedCount(), 1);
    // In the preview it is a text key.
    p.preview->setFocus();
    // The mark is still set, so a deletion started from here would ask again. The number of
    // questions stays at 1.
    QTest::keyClick(p.preview, Qt::Key_Delete);
    QCOMPARE(p.ui.confirmations.size(), size_t{1});
}

// Needs the real main window, since the list's menu belongs to it. The route is built without an
// application target, which these commands don't need.
void MarkManyTest::menusOfTheWindowAndTheList() {
    FakeUi ui;
    CSettings settings;
    CSpoolixDoc doc{settings, ui};
    CMainFrame frame{doc, ui, nullptr};
    doc.OnNewDocument();
    frame.InitialUpdateFrame();
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    std::vector<Mail> mails = Mails();
    mailrecords::FillTable(doc, mails);
    doc.UpdateAllViews(nullptr, 0);

    QStringList texts;
    for (QAction* action : frame.ListMenu()->actions()) texts << action->text();
    // A separator has an empty text, which is the QString() in the expected list.
    QCOMPARE(texts, (QStringList{QString::fromUtf8("同じ差出人のメールをマーク(&S)"),
                                 QString::fromUtf8("表示中のメールを全てマーク(&V)"),
                                 QString::fromUtf8("容量の大きいメールをマーク(&L)..."),
                                 QString::fromUtf8("マークを全て解除(&U)"), QString(),
                                 QString::fromUtf8("マークしたメールだけ表示(&K)")}));
    // A right click on a row makes it current and opens the menu there.
    CSpoolixView* list = frame.ListView();
    const QPoint point = list->GetItemRect(2, 4).center();
    QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, point);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, Qt::NoModifier, point);
    // QTest's mouse events don't produce a context menu event, so it is sent separately after the
    // press and release.
    QContextMenuEvent click(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
    QApplication::sendEvent(list->viewport(), &click);
    QTRY_VERIFY(frame.ListMenu()->isVisible());
    QCOMPARE(list->GetCurrentRow(), 2);
    frame.ListMenu()->actions().at(0)->trigger();
    frame.ListMenu()->hide();
    // The first menu item marks by the sender of the current row. Row 2 was made current by the
    // right click, and its address is shared with rows 0 and 3.
    QCOMPARE(MarkedRows(*list), (std::vector<int>{0, 2, 3}));
    // The menu key opens it too.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), list->mapToGlobal(QPoint()));
    QApplication::sendEvent(list->viewport(), &key);
    QTRY_VERIFY(frame.ListMenu()->isVisible());
    frame.ListMenu()->hide();
}

SPOOLIX_QTEST(MarkManyTest);
#include "MarkManyTest.moc"
