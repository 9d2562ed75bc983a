// The whole job by keyboard in the main window: the sort menu, the marked
// rows alone for a review before deleting, Esc for the find field from
// anywhere, the current row kept in view; and a window that shows nothing
// as available while a pass runs.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>

#include "fw/Commands.h"
#include "mailbox/SpoolixDoc.h"
#include "support/FakePop3Server.h"
#include "support/FakeUi.h"
#include "support/qt/QtTestMain.h"
#include "ui/FindBar.h"
#include "ui/HeaderView.h"
#include "ui/MailRecords.h"
#include "ui/MainFrame.h"
#include "ui/SpoolixView.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The members are built in this order and destroyed in reverse: doc refers to settings and ui, and
// frame to doc and ui, so the frame has to go first.
struct Window {
    FakeUi ui;
    CSettings settings;
    CSpoolixDoc doc{settings, ui};
    CMainFrame frame{doc, ui, nullptr};

    Window() {
        doc.OnNewDocument();
        frame.InitialUpdateFrame();
        frame.show();
        frame.activateWindow();
        // The keyboard focus needs an active window, so the list gets it only after this wait. A
        // window that does not become active gives a warning, and the test goes on.
        if (!QTest::qWaitForWindowActive(&frame)) qWarning("the main window is not active");
        frame.ListView()->setFocus();
        QApplication::processEvents();
    }

    CSpoolixView* List() const { return frame.ListView(); }

    // Mail i + 1 is (i * 37) % count KB large, so that no order is the number order.
    void Load(int count) {
        std::vector<mailrecords::Mail> mails(count);
        for (int i = 0; i < count; ++i) {
            // For 5 mails the products 0, 37, 74, 111 and 148 leave 0, 2, 4, 1 and 3 KB, which
            // differ from each other, so a sort by size has no ties.
            mails[i].size = ((i * 37) % count) * 1024;
            mails[i].subject = "mail " + std::to_string(i + 1);
        }
        mailrecords::FillTable(doc, mails);
        doc.UpdateAllViews(nullptr, 0);
    }

    // The index in the result is the position on the screen and the value is the row in the
    // listing, which sorting and filtering leave alone: {0, 3, 1} means that row 3 is shown
    // second.
    std::vector<int> ShownRows() const {
        std::vector<int> rows;
        for (int position = 0; position < List()->GetShownCount(); ++position) {
            rows.push_back(List()->RowAtPosition(position));
        }
        return rows;
    }

    bool FocusedRowInView() const {
        const QRect rect = List()->GetItemRect(List()->GetFocusedRow());
        // The row must be wholly in view. The bottom of a QRect is its last pixel line, so in a
        // viewport 100 high a row of 20 at top 80 ends at 99 and passes, while one at top 81 ends
        // at 100 and fails.
        return rect.isValid() && rect.top() >= 0 && rect.bottom() < List()->viewport()->height();
    }
};

}  // namespace

class KeyboardPathTest : public QObject {
    Q_OBJECT

private slots:
    void sortMenuByKeysAndAgainForTheOtherWay() {
        Window w;
        w.Load(5);  // sizes 0, 2, 4, 1, 3 KB
        // 表示, S (the sort menu; ｽﾃｰﾀｽ ﾊﾞｰ shares the letter, so S
        // highlights and Enter opens), then S for 容量.
        QMenu* view = w.frame.Menu(2);
        // popup returns at once, where exec would wait for a choice, so the test can go on to send
        // the keys itself.
        view->popup(w.frame.mapToGlobal(QPoint(120, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTest::keyClick(view, Qt::Key_S);
        QCOMPARE(view->activeAction(), w.frame.SortMenu()->menuAction());
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(w.frame.SortMenu()->isVisible());
        QTest::keyClick(w.frame.SortMenu(), Qt::Key_S);
        QTRY_VERIFY(!view->isVisible());
        QCOMPARE(w.List()->SortColumn(), 2);
        QCOMPARE(w.List()->SortOrder(), Qt::AscendingOrder);
        // Rows 0 to 4 hold 0, 2, 4, 1 and 3 KB, so by rising size they come as 0, 3, 1, 4, 2. With
        // no equal sizes the descending order further down is the exact reverse.
        QCOMPARE(w.ShownRows(), (std::vector<int>{0, 3, 1, 4, 2}));
        // The check mark is brought up to date by UpdateCommand, so it has to run before isChecked
        // is read.
        w.frame.UpdateCommand(ID_VIEW_SORT_SIZE);
        QVERIFY(w.frame.Action(ID_VIEW_SORT_SIZE)->isChecked());

        // The same item again: the other way round; another column: ascending.
        QVERIFY(w.frame.RunCommand(ID_VIEW_SORT_SIZE));
        QCOMPARE(w.List()->SortOrder(), Qt::DescendingOrder);
        QCOMPARE(w.ShownRows(), (std::vector<int>{2, 4, 1, 3, 0}));
        QVERIFY(w.frame.RunCommand(ID_VIEW_SORT_SUBJECT));
        QCOMPARE(w.List()->SortColumn(), 6);
        QCOMPARE(w.List()->SortOrder(), Qt::AscendingOrder);
        w.frame.UpdateCommand(ID_VIEW_SORT_SIZE);
        QVERIFY(!w.frame.Action(ID_VIEW_SORT_SIZE)->isChecked());
        // It works from the preview too.
        w.frame.PreviewView()->setFocus();
        QTRY_VERIFY(w.frame.PreviewView()->hasFocus());
        QVERIFY(w.frame.RunCommand(ID_VIEW_SORT_NUMBER));
        QCOMPARE(w.List()->SortColumn(), 0);
    }

    void markedOnlyShowsTheMarksForAReview() {
        Window w;
        w.Load(6);
        w.List()->ToggleRowMark(1);
        w.List()->ToggleRowMark(4);
        CFindBar* bar = w.frame.FindBar();
        QVERIFY(!bar->isVisible());

        QVERIFY(w.frame.RunCommand(ID_VIEW_MARKED_ONLY));
        QVERIFY(bar->isVisible());
        QVERIFY(bar->MarkedOnlySwitch()->isChecked());
        QCOMPARE(bar->MarkedOnlySwitch()->text(), U("マークしたメールだけ表示(&K) (2 通)"));
        QCOMPARE(w.ShownRows(), (std::vector<int>{1, 4}));
        // Two rows shown out of six loaded.
        QCOMPARE(bar->CountText(), U("2 / 6 件"));
        QVERIFY2(w.List()->hasFocus(), "the review goes on in the list");
        // The current row (the first) is hidden: the first marked one takes its place.
        QCOMPARE(w.List()->GetFocusedRow(), 1);
        // Mail numbers start at 1 and rows at 0, so row 1 is mail 2.
        QCOMPARE(w.frame.PreviewView()->GetShownMail(), 2);
        w.frame.UpdateCommand(ID_VIEW_MARKED_ONLY);
        QVERIFY(w.frame.Action(ID_VIEW_MARKED_ONLY)->isChecked());

        // Unmarking during the review keeps the row in view, to mark it again.
        QTest::keyClick(w.List(), Qt::Key_Home);
        QVERIFY(w.frame.RunCommand(ID_EDIT_TOGGLE_MARK));
        QVERIFY(!w.List()->IsMarked(1));
        // The label already counts one mark less, but the shown rows are not filtered again until
        // the switch or the find text changes.
        QCOMPARE(w.ShownRows(), (std::vector<int>{1, 4}));
        QCOMPARE(bar->MarkedOnlySwitch()->text(), U("マークしたメールだけ表示(&K) (1 通)"));

        // With a find text, the marked rows it finds.
        w.List()->ToggleRowMark(1);
        w.List()->ToggleRowMark(5);
        // Rows 1, 4 and 5 are marked now. Going off and on starts the review afresh from these
        // marks, and of them only row 4 has the subject "mail 5".
        bar->SetMarkedOnly(false);
        bar->SetMarkedOnly(true);
        bar->Field()->setText(QStringLiteral("mail 5"));
        QCOMPARE(w.ShownRows(), (std::vector<int>{4}));

        // Switched off by the menu item, every row the find text finds.
        QVERIFY(w.frame.RunCommand(ID_VIEW_MARKED_ONLY));
        QVERIFY(!bar->MarkedOnlySwitch()->isChecked());
        QCOMPARE(w.ShownRows(), (std::vector<int>{4}));
        bar->Field()->clear();
        QCOMPARE(w.List()->GetShownCount(), 6);
    }

    // Uses a real listing from the fake server, since both the refresh and the deletion need a
    // connection. Five messages with rows 1 and 3 marked leave three after the deletion.
    void refreshKeepsTheReviewAndDeletionEndsIt() {
        Window w;
        FakePop3Server server;
        FakePop3Server::Lines messages;
        for (int n = 1; n <= 5; ++n) {
            messages.push_back("Message-ID: <" + std::to_string(n) + "@example.jp>\r\nSubject: mail " +
                               std::to_string(n) + "\r\n\r\nbody\r\n");
        }
        server.UseMailbox(messages);
        w.settings.m_strServer = server.Address();
        w.settings.m_strUser = "alice";
        w.settings.m_strPassword = "secret";
        w.settings.m_nTimeout = 5;
        // The rows are used right after this call, so the test relies on the listing being
        // complete when it returns.
        w.doc.ConnectToServer(false);
        w.List()->ToggleRowMark(1);
        w.List()->ToggleRowMark(3);
        QVERIFY(w.frame.RunCommand(ID_VIEW_MARKED_ONLY));
        QCOMPARE(w.ShownRows(), (std::vector<int>{1, 3}));

        QVERIFY(w.frame.RunCommand(ID_FILE_REFRESH));
        QVERIFY(w.List()->IsMarkedOnly());
        QCOMPARE(w.ShownRows(), (std::vector<int>{1, 3}));

        QTest::keyClick(w.List(), Qt::Key_Delete);
        QCOMPARE(w.List()->GetItemCount(), 3);
        // The marked rows are gone, so a list still narrowed to marks would have nothing to show.
        QVERIFY(!w.List()->IsMarkedOnly());
        QVERIFY(!w.frame.FindBar()->MarkedOnlySwitch()->isChecked());
        QCOMPARE(w.List()->GetShownCount(), 3);
        QVERIFY(w.List()->GetFocusedRow() >= 0);
    }

    void escClosesTheFindFieldFromAnyPane() {
        for (const bool fromPreview : {false, true}) {
            Window w;
            w.Load(4);
            CFindBar* bar = w.frame.FindBar();
            QTest::keyClick(w.List(), Qt::Key_F, Qt::ControlModifier);
            QTest::keyClicks(bar->Field(), QStringLiteral("mail 3"));
            bar->SetMarkedOnly(true);
            // No row is marked, so even the one that "mail 3" finds is hidden. Getting all 4 rows
            // back after Esc therefore shows that both the find text and the switch were undone.
            QCOMPARE(w.List()->GetShownCount(), 0);
            QWidget* pane = fromPreview ? static_cast<QWidget*>(w.frame.PreviewView())
                                        : static_cast<QWidget*>(w.List());
            pane->setFocus();
            QTRY_VERIFY(pane->hasFocus());
            QTest::keyClick(pane, Qt::Key_Escape);
            QVERIFY(!bar->isVisible());
            QVERIFY(!bar->MarkedOnlySwitch()->isChecked());
            QCOMPARE(w.List()->GetShownCount(), 4);
            // The focus ends up in the list even when Esc was pressed in the preview.
            QTRY_VERIFY(w.List()->hasFocus());
        }
    }

    void currentRowStaysInViewWhenTheFindFieldOpensAndCloses() {
        Window w;
        w.Load(300);
        w.frame.resize(700, 420);
        // Lets the layout follow the new size before the rows are measured.
        QApplication::processEvents();
        // The lowest row wholly in view becomes current.
        CSpoolixView* list = w.List();
        // Counts up while the next row still fits. The loop ends because 300 rows are far more
        // than a window 420 high can hold.
        int lowest = 0;
        while (list->GetItemRect(lowest + 1).bottom() < list->viewport()->height()) ++lowest;
        // The click goes to the viewport because the row rectangles are in its coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->GetItemRect(lowest).center());
        QCOMPARE(list->GetFocusedRow(), lowest);
        QVERIFY(w.FocusedRowInView());

        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(w.frame.FindBar()->Field()->hasFocus());
        // The find bar takes its height from the panes once the layout has run, so the row is
        // measured only after that.
        QApplication::processEvents();
        QVERIFY2(w.FocusedRowInView(), "the field above pushed the row out of view");
        QTest::keyClick(w.frame.FindBar()->Field(), Qt::Key_Escape);
        QApplication::processEvents();
        QVERIFY(w.FocusedRowInView());
        QCOMPARE(list->GetFocusedRow(), lowest);
    }

    void duringAPassNoCommandLooksAvailable() {
        Window w;
        w.Load(3);
        w.List()->ToggleRowMark(0);
        w.frame.UpdateAllCommands();
        // Both commands must be enabled first; otherwise finding them disabled below would not
        // show that SetBusy did it.
        QVERIFY(w.frame.Action(ID_FILE_CONNECT)->isEnabled());
        QVERIFY(w.frame.Action(ID_EDIT_DELETE_MARKED)->isEnabled());

        w.frame.SetBusy(true);
        for (QAction* action : w.frame.ToolBar()->actions()) {
            // Separators are actions too and are passed over, as they offer no command.
            QVERIFY2(action->isSeparator() || !action->isEnabled(), qPrintable(action->text()));
        }
        for (int menu = 0; menu < 4; ++menu) {
            for (QAction* action : w.frame.Menu(menu)->actions()) {
                QVERIFY2(action->isSeparator() || !action->isEnabled(),
                         qPrintable(action->text()));
            }
        }
        // The update rules run while the program waits: they change nothing now.
        w.frame.UpdateCommand(ID_APP_ABOUT);
        // An update rule run during the pass must not enable its command again, or the item would
        // look available too early.
        QVERIFY(!w.frame.Action(ID_APP_ABOUT)->isEnabled());

        w.frame.SetBusy(false);
        QVERIFY(w.frame.Action(ID_FILE_CONNECT)->isEnabled());
        QVERIFY(w.frame.Action(ID_EDIT_DELETE_MARKED)->isEnabled());
        // The sort menu is opened through an action of its own, which has to come back as well.
        QVERIFY(w.frame.SortMenu()->menuAction()->isEnabled());
    }

    void toolBarMenuNamesTheBar() {
        Window w;
        // createPopupMenu hands the menu over to the caller, so the test owns it. Declared after
        // the window, it is destroyed before the frame.
        std::unique_ptr<QMenu> bars(w.frame.createPopupMenu());
        QVERIFY(bars);
        QStringList texts;
        for (QAction* action : bars->actions()) texts << action->text();
        QCOMPARE(texts, (QStringList{U("ツールバー")}));
    }
};

#include "KeyboardPathTest.moc"
SPOOLIX_QTEST(KeyboardPathTest);
