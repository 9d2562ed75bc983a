// The main window: menus, prompts, shortcut keys, command routing with
// update rules, panes and the busy state of a pass.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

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

// The expected labels mix kanji with half-width katakana, so they are decoded explicitly as UTF-8.
// Every menu, tool tip and status text compared below goes through here.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Stands in for the application object on the route: handles the help
// commands by counting them.
class AppTarget : public CCmdTarget {
public:
    // One counter serves all three help commands. No handler is registered for ID_APP_EXIT, and
    // updateRulesFollowTheRoute depends on that when it expects the exit command to be
    // unavailable.
    AppTarget() {
        for (unsigned id : {ID_APP_ABOUT, ID_HELP_USAGE, ID_HELP_CMDLINE}) {
            // The lambda keeps this, so the object must stay at its address for as long as
            // commands can reach it. As a member of Window it does.
            OnCommand(id, [this] { ++runs; });
        }
    }
    int runs = 0;
};

// Moves the highlight of an open menu down to action with the keyboard;
// false when it cannot be highlighted.
bool Highlight(QMenu* menu, QAction* action) {
    // The test comes before the key press, so an action that is already highlighted costs no step.
    // The bound of 8 ends the loop when the action is never reached. The deletion in the edit menu
    // is the seventh entry that is not a separator, so seven presses reach it from a freshly
    // opened menu.
    for (int step = 0; step < 8 && menu->activeAction() != action; ++step) {
        QTest::keyClick(menu, Qt::Key_Down);
    }
    return menu->activeAction() == action;
}

// The main window with a fake user interface and default settings. The order of the members
// matters: doc is built from settings and ui, and frame from doc, ui and app, so each must be
// declared after what it uses. Destruction runs the other way, so the frame goes before the
// document it shows.
struct Window {
    FakeUi ui;
    CSettings settings;
    CSpoolixDoc doc{settings, ui};
    AppTarget app;
    CMainFrame frame{doc, ui, &app};

    // The document is reset before the frame runs its initial update, and the window is shown
    // before it is activated. The list ends up with the focus, which the key presses in the tests
    // rely on.
    Window() {
        doc.OnNewDocument();
        frame.InitialUpdateFrame();
        frame.show();
        frame.activateWindow();
        // Keyboard focus and shortcuts need an active window. A desktop that refuses activation
        // only gives a warning here, so tests that don't need the focus can still pass.
        if (!QTest::qWaitForWindowActive(&frame)) qWarning("the main window is not active");
        frame.ListView()->setFocus();
        // Lets pending show and focus events run now, so that they don't arrive in the middle of a
        // test.
        QApplication::processEvents();
    }

    // Fills the table with rows identical default mails, numbered from 1. FillTable changes only
    // the table, so the views have to be told afterwards or they would go on showing the old rows.
    void Load(int rows) {
        std::vector<mailrecords::Mail> mails(rows);
        mailrecords::FillTable(doc, mails);
        doc.UpdateAllViews(nullptr, 0);
    }

    // Texts of one menu by its place in the menu bar: 0 file, 1 edit, 2 view, 3 help. A separator
    // becomes "-", so a single list comparison checks the items, their order and the grouping.
    QStringList MenuTexts(int index) {
        QStringList texts;
        for (QAction* action : frame.Menu(index)->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return texts;
    }

    // Runs the update rule before reading the action. Tests change the document directly, for
    // example m_bConnected, and without this step the action could still show the state of an
    // earlier update.
    bool Enabled(unsigned id) {
        frame.UpdateCommand(id);
        return frame.Action(id)->isEnabled();
    }
};

}  // namespace

// Each slot builds its own Window, so marks, focus and connection state never carry over from one
// test to the next. Q_OBJECT in a .cpp file needs the .moc include after the class.
class MainFrameTest : public QObject {
    Q_OBJECT

private slots:
    void menusHoldEveryItemInOrder() {
        Window w;
        QStringList titles;
        for (QAction* menu : w.frame.menuBar()->actions()) titles << menu->text();
        QCOMPARE(titles, (QStringList{U("ﾌｧｲﾙ(&F)"), U("編集(&E)"), U("表示(&V)"), U("ﾍﾙﾌﾟ(&H)")}));
        QCOMPARE(
            w.MenuTexts(0),
            (QStringList{U("接続(&C)....\tCtrl+O"), U("最新の状態に更新(&R)\tF5"), U("切断(&D)"),
                         "-", U("メールを保存...(&S)\tCtrl+S"), "-", U("ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)")}));
        QCOMPARE(
            w.MenuTexts(1),
            (QStringList{U("削除ﾏｰｸの設定/解除(&M)\tｽﾍﾟｰｽ"), "-", U("同じ差出人のメールをマーク(&S)"),
                         U("表示中のメールを全てマーク(&V)"), U("容量の大きいメールをマーク(&L)..."),
                         U("マークを全て解除(&U)"), "-", U("検索(&F)\tCtrl+F"), "-",
                         U("ﾏｰｸしたﾒｰﾙの削除(&Z)"), "-", U("受信済みメールの削除(&A)")}));
        QCOMPARE(w.MenuTexts(2),
                 (QStringList{U("本文も表示(&B)\tCtrl+B"), U("読みやすく表示(&R)\tCtrl+R"),
                              U("続きを取得(&L)\tCtrl+L"), U("全文を表示(&W)\tCtrl+E"), "-",
                              U("並べ替え(&S)"), U("マークしたメールだけ表示(&K)"), "-",
                              U("ｽﾃｰﾀｽ ﾊﾞｰ(&S)"), U("ﾂｰﾙ ﾊﾞｰ(&T)\tCtrl+T")}));
        // In the view menu the sort submenu counts as one entry. Its own items are compared here.
        QStringList sortItems;
        for (QAction* action : w.frame.SortMenu()->actions()) sortItems << action->text();
        QCOMPARE(sortItems, (QStringList{U("番号(&N)"), U("状態(&R)"), U("容量(&S)"), U("削除(&M)"),
                                         U("日時(&D)"), U("発信人(&F)"), U("題名(&T)")}));
        QCOMPARE(w.MenuTexts(3), (QStringList{U("ﾊﾞｰｼﾞｮﾝ情報(Spoolix) (&A)..."), U("使い方(&U)"),
                                              U("ｺﾏﾝﾄﾞﾗｲﾝ ｵﾌﾟｼｮﾝ(&O)")}));
    }

    void toolBarHasSixButtonsWithToolTips() {
        Window w;
        QStringList tips;
        int separators = 0;
        for (QAction* action : w.frame.ToolBar()->actions()) {
            // A separator has neither icon nor tool tip of its own, so it is counted and skipped
            // before those checks. The test fixes the number of separators but not their places.
            if (action->isSeparator()) {
                ++separators;
                continue;
            }
            QVERIFY(!action->icon().isNull());
            tips << action->toolTip();
        }
        QCOMPARE(tips,
                 (QStringList{U("サーバー接続"), U("最新の状態に更新"), U("サーバー切断"),
                              U("ﾏｰｸしたﾒｰﾙの削除"), U("削除ﾏｰｸの設定/解除"), U("ﾊﾞｰｼﾞｮﾝ情報")}));
        QCOMPARE(separators, 3);
        QCOMPARE(w.frame.ToolBar()->iconSize(), QSize(16, 15));
        QCOMPARE(w.frame.ToolBar()->allowedAreas(), Qt::AllToolBarAreas);
        QVERIFY(w.frame.ToolBar()->isFloatable());
    }

    void captionAndIdleTextAtStart() {
        Window w;
        QCOMPARE(w.frame.windowTitle(), U("未接続 - Spoolix"));
        QCOMPARE(w.frame.StatusText(), U("ﾚﾃﾞｨ"));
        // findChildren searches at every depth, so a label nested in another widget of the status
        // bar would count as well.
        QCOMPARE(w.frame.statusBar()->findChildren<QLabel*>().size(), 5);
    }

    // Goes through the ways a prompt comes and goes: highlighting a menu item, pointing at a tool
    // bar button, and closing a menu over a text the program has set.
    void promptsFollowMenuItemsAndButtons() {
        Window w;
        w.Load(2);
        // The deletion is only available while something is marked, so one row is marked to have
        // the prompt tested on an enabled item.
        w.frame.ListView()->ToggleRowMark(0);
        QMenu* edit = w.frame.Menu(1);
        edit->popup(w.frame.mapToGlobal(QPoint(40, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        QAction* deleteMarked = w.frame.Action(ID_EDIT_DELETE_MARKED);
        QVERIFY(Highlight(edit, deleteMarked));
        // The prompt may arrive with a later event, so this check polls while the event loop runs.
        // After hide() a plain comparison is used: the idle text must be back at once.
        QTRY_COMPARE(w.frame.StatusText(), U("マークしたメールをサーバーから削除します"));
        edit->hide();
        QCOMPARE(w.frame.StatusText(), U("ﾚﾃﾞｨ"));

        QMenu* view = w.frame.Menu(2);
        view->popup(w.frame.mapToGlobal(QPoint(120, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(Highlight(view, w.frame.Action(ID_VIEW_READABLE)));
        QTRY_COMPARE(w.frame.StatusText(), U("ヘッダと本文をデコードして表示します"));
        view->hide();

        QMenu* help = w.frame.Menu(3);
        help->popup(w.frame.mapToGlobal(QPoint(200, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QVERIFY(Highlight(help, w.frame.Action(ID_HELP_USAGE)));
        // This command has an empty prompt. The status text must become empty while it is
        // highlighted, and not keep the idle text.
        QTRY_COMPARE(w.frame.StatusText(), QString());
        help->hide();

        // Pointing at a tool bar button, and leaving it.
        QWidget* button = w.frame.ToolBar()->widgetForAction(deleteMarked);
        // The events are sent to the button directly, so the result doesn't depend on where the
        // real pointer is. sendEvent returns after delivery, which is why no polling is needed
        // here.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        QCOMPARE(w.frame.StatusText(), U("マークしたメールをサーバーから削除します"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QCOMPARE(w.frame.StatusText(), U("ﾚﾃﾞｨ"));

        // The program's own texts stay until a menu closes.
        w.frame.SetStatusText(U("メールをチェックしています"));
        // Nothing is highlighted in this menu. Opening and closing it is enough to replace the
        // program's text, and what comes back is the idle text, not the text set before.
        QMenu* file = w.frame.Menu(0);
        file->popup(w.frame.mapToGlobal(QPoint(10, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        file->hide();
        QCOMPARE(w.frame.StatusText(), U("ﾚﾃﾞｨ"));
    }

    // Checks which commands are available as the connection flag, the marks and the active pane
    // change.
    void updateRulesFollowTheRoute() {
        Window w;
        QVERIFY(w.Enabled(ID_FILE_CONNECT));
        QVERIFY(!w.Enabled(ID_FILE_DISCONNECT));
        QVERIFY(!w.Enabled(ID_EDIT_DELETE_READ));
        QVERIFY2(!w.Enabled(ID_APP_EXIT), "nobody on this route ends the program");
        QVERIFY(w.Enabled(ID_APP_ABOUT));
        // The flag is set by hand, without a server or any notice to the views. The change shows
        // because Enabled runs the rule each time.
        w.doc.m_bConnected = true;
        QVERIFY(!w.Enabled(ID_FILE_CONNECT));
        QVERIFY(w.Enabled(ID_FILE_DISCONNECT));

        w.Load(3);
        QVERIFY(w.Enabled(ID_EDIT_TOGGLE_MARK));
        QVERIFY(!w.Enabled(ID_EDIT_DELETE_MARKED));
        w.frame.ListView()->ToggleRowMark(1);
        QVERIFY(w.Enabled(ID_EDIT_DELETE_MARKED));

        // With the preview active, the list's two commands are unavailable.
        QTest::keyClick(w.frame.ListView(), Qt::Key_Tab);
        // The key has moved the focus, and with it the route, from the list to the preview. Row 1
        // is still marked, so the two commands below are refused because of the active pane and
        // not for lack of marks.
        QVERIFY(w.frame.PreviewView()->hasFocus());
        QVERIFY(!w.Enabled(ID_EDIT_TOGGLE_MARK));
        QVERIFY(!w.Enabled(ID_EDIT_DELETE_MARKED));
        QTest::keyClick(w.frame.PreviewView(), Qt::Key_Space);
        QCOMPARE(w.frame.ListView()->GetMarkedCount(), 1);  // Space in the preview marks nothing
        QTest::keyClick(w.frame.PreviewView(), Qt::Key_Tab);
        QVERIFY(w.frame.ListView()->hasFocus());
        // No mark has changed since the preview was entered; returning to the list is enough to
        // make the deletion available again.
        QVERIFY(w.Enabled(ID_EDIT_DELETE_MARKED));
    }

    // Switches each option by shortcut and by menu action, and compares the state behind it with
    // the check mark.
    void checkMarksOfTheViewCommands() {
        Window w;
        QAction* body = w.frame.Action(ID_VIEW_SHOW_BODY);
        QTest::keyClick(w.frame.ListView(), Qt::Key_B, Qt::ControlModifier);
        QVERIFY(w.doc.m_bShowBody);
        QVERIFY(body->isChecked());
        // trigger() on a checkable QAction flips its check mark by itself. The document's flag and
        // the mark are therefore checked separately: they must still agree after the command has
        // run.
        body->trigger();
        QVERIFY(!w.doc.m_bShowBody);
        QVERIFY(!body->isChecked());

        // The readable view: off at start, Ctrl+R and the menu item switch it.
        QAction* readable = w.frame.Action(ID_VIEW_READABLE);
        // The rule runs first, so that the checkable, enabled and checked states read below are
        // settled ones.
        w.frame.UpdateCommand(ID_VIEW_READABLE);
        QVERIFY(!w.doc.m_bReadable);
        QVERIFY(readable->isCheckable() && readable->isEnabled() && !readable->isChecked());
        QCOMPARE(readable->toolTip(), U("読みやすく表示"));
        QTest::keyClick(w.frame.ListView(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(w.doc.m_bReadable);
        QVERIFY(readable->isChecked());
        readable->trigger();
        QVERIFY(!w.doc.m_bReadable);
        QVERIFY(!readable->isChecked());

        QTest::keyClick(w.frame.ListView(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(!w.frame.ToolBar()->isVisible());
        // The shortcut has hidden the bar; the rule is run so that the check mark is compared with
        // the bar as it is now.
        w.frame.UpdateCommand(ID_VIEW_TOOLBAR);
        QVERIFY(!w.frame.Action(ID_VIEW_TOOLBAR)->isChecked());
        w.frame.Action(ID_VIEW_STATUS_BAR)->trigger();
        QVERIFY(!w.frame.statusBar()->isVisible());
        w.frame.Action(ID_VIEW_TOOLBAR)->trigger();
        w.frame.Action(ID_VIEW_STATUS_BAR)->trigger();
        QVERIFY(w.frame.ToolBar()->isVisible());
        QVERIFY(w.frame.statusBar()->isVisible());
        QVERIFY(w.frame.Action(ID_VIEW_STATUS_BAR)->isChecked());
    }

    // メールを保存 (Ctrl+S) and 全文を表示 (Ctrl+E) act on the message in the
    // preview, and only while there is one.
    void saveAndWholeMailFollowTheMessageInThePreview() {
        Window w;
        for (unsigned id : {ID_FILE_SAVE_MAIL, ID_VIEW_WHOLE_MAIL}) {
            w.frame.UpdateCommand(id);
            QVERIFY(!w.frame.Action(id)->isEnabled());
        }
        // The list has the focus and the key arrives, but with no message in the preview the
        // command is disabled and no file dialog may open.
        QTest::keyClick(w.frame.ListView(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(w.ui.savePathPrompts.empty());
        QVERIFY2(w.frame.statusBar()->isVisible(), "Ctrl+S no longer hides the status bar");
        w.Load(3);
        QTest::mouseClick(w.frame.ListView()->viewport(), Qt::LeftButton, {},
                          w.frame.ListView()->GetItemRect(1, 4).center());
        // Rows count from 0 and messages from 1, so clicking row 1 shows message 2.
        QCOMPARE(w.frame.PreviewView()->GetShownMail(), 2);
        for (unsigned id : {ID_FILE_SAVE_MAIL, ID_VIEW_WHOLE_MAIL}) {
            w.frame.UpdateCommand(id);
            QVERIFY(w.frame.Action(id)->isEnabled());
        }
        QTest::keyClick(w.frame.ListView(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(w.ui.savePathPrompts.size(), size_t{1});  // the file dialog, cancelled
        // The document has no server to fetch from: a box says so.
        QTest::keyClick(w.frame.ListView(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(w.ui.boxes.size(), size_t{1});
        // Message numbers start at 1, so 0 means that no message is shown whole. The failed fetch
        // must leave it so.
        QCOMPARE(w.frame.PreviewView()->GetWholeMail(), 0);
    }

    // The same key is pressed in both states. The dialog opening the second time shows that the
    // first press was stopped by the update rule, and not lost on its way.
    void connectShortcutIsRefusedWhileConnected() {
        Window w;
        w.doc.m_bConnected = true;
        QTest::keyClick(w.frame.ListView(), Qt::Key_O, Qt::ControlModifier);
        QVERIFY(w.ui.loginsShown.empty());
        w.doc.m_bConnected = false;
        QTest::keyClick(w.frame.ListView(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w.ui.loginsShown.size(), size_t(1));  // the login dialog, then Cancel
    }

    void panesAreListOverPreviewListFirst() {
        Window w;
        const std::vector<CView*>& views = w.doc.GetViews();
        QCOMPARE(views.size(), size_t(2));
        // QCOMPARE needs the same type on both sides, hence the casts to CView*.
        QCOMPARE(views[0], static_cast<CView*>(w.frame.ListView()));
        QCOMPARE(views[1], static_cast<CView*>(w.frame.PreviewView()));
        auto* splitter = qobject_cast<QSplitter*>(w.frame.centralWidget());
        QVERIFY(splitter);
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        // The upper pane: the list, with the find field above it.
        QCOMPARE(w.frame.ListView()->parentWidget(), splitter->widget(0));
        QVERIFY(w.frame.ListView()->hasFocus());
        QCOMPARE(w.frame.ActiveView(), static_cast<CView*>(w.frame.ListView()));
    }

    // While a pass runs, marking by key or double click and closing the window are all refused.
    void busyWindowTakesNoInputAndStaysOpen() {
        Window w;
        w.Load(3);
        w.frame.SetBusy(true);
        QTest::keyClick(w.frame.ListView(), Qt::Key_Space);
        QTest::mouseDClick(
            w.frame.ListView()->viewport(), Qt::LeftButton, {},
            w.frame.ListView()->visualRect(w.frame.ListView()->model()->index(0, 0)).center());
        QCOMPARE(w.frame.ListView()->GetMarkedCount(), 0);
        // close() returns false when the window ignores the close event, so the result tells a
        // refusal directly.
        QVERIFY(!w.frame.close());
        QVERIFY(w.frame.isVisible());
        w.frame.SetBusy(false);
        // The same double click as above now marks row 0, which shows that the busy state alone
        // had blocked it.
        QTest::mouseDClick(
            w.frame.ListView()->viewport(), Qt::LeftButton, {},
            w.frame.ListView()->visualRect(w.frame.ListView()->model()->index(0, 0)).center());
        QCOMPARE(w.frame.ListView()->GetMarkedCount(), 1);
    }

    // Rows 1 and 3 contain "spam" in different case, and only row 3 contains "spam a". Typing the
    // whole text therefore narrows four rows to one.
    void findFieldFiltersAsTheUserTypes() {
        Window w;
        std::vector<mailrecords::Mail> mails(4);
        mails[1].subject = "Spam offer";
        mails[3].subject = "spam again";
        mailrecords::FillTable(w.doc, mails);
        w.doc.UpdateAllViews(nullptr, 0);
        CFindBar* bar = w.frame.FindBar();
        QVERIFY(!bar->isVisible());

        QTest::keyClick(w.frame.ListView(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(bar->isVisible());
        QTRY_VERIFY(bar->Field()->hasFocus());
        // The field has the keyboard focus, but the list remains the active view. That keeps the
        // list's commands on the route while the user types.
        QCOMPARE(w.frame.ActiveView(), static_cast<CView*>(w.frame.ListView()));
        QCOMPARE(bar->CountText(), U("4 / 4 件"));
        QTest::keyClicks(bar->Field(), QStringLiteral("spam a"));  // the space is text
        QCOMPARE(bar->Field()->text(), QStringLiteral("spam a"));
        // In the list a space would toggle a mark; typed in the field it must not get that far.
        QCOMPARE(w.frame.ListView()->GetMarkedCount(), 0);
        QCOMPARE(w.frame.ListView()->GetShownCount(), 1);
        QCOMPARE(bar->CountText(), U("1 / 4 件"));
        // The list's commands stay reachable from the field.
        QVERIFY(w.Enabled(ID_EDIT_MARK_SHOWN));

        // Escape does three things at once: it hides the bar, clears the find text so that all
        // four rows return, and gives the focus back to the list.
        QTest::keyClick(bar->Field(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(w.frame.ListView()->GetShownCount(), 4);
        QCOMPARE(w.frame.ListView()->FindText(), QString());
        QTRY_VERIFY(w.frame.ListView()->hasFocus());
    }

    void refreshRunsFromF5WhileConnected() {
        Window w;
        QVERIFY(!w.Enabled(ID_FILE_REFRESH));
        FakePop3Server server;
        server.UseMailbox({"Subject: one\r\n\r\nbody\r\n"});
        w.settings.m_strServer = server.Address();
        w.settings.m_strUser = "alice";
        w.settings.m_strPassword = "secret";
        w.settings.m_nTimeout = 5;
        w.doc.ConnectToServer(false);
        QVERIFY(w.Enabled(ID_FILE_REFRESH));
        // Added only after the first listing, so a count of 2 can come only from a new pass.
        server.AddMessage("Subject: two\r\n\r\nbody\r\n");
        w.frame.PreviewView()->setFocus();  // F5 works from either pane
        QTRY_VERIFY(w.frame.PreviewView()->hasFocus());
        QTest::keyClick(w.frame.PreviewView(), Qt::Key_F5);
        // Compared without polling: the refresh has to be finished by the time the key press
        // returns.
        QCOMPARE(w.frame.ListView()->GetItemCount(), 2);
        // One connection for the first listing and another for the refresh, which doesn't reuse
        // the first.
        QCOMPARE(server.ConnectionCount(), 2);
    }
};

#include "MainFrameTest.moc"
SPOOLIX_QTEST(MainFrameTest);
