// Pictures of the main window with the demo mailbox listed, for looking at,
// written into SPOOLIX_SHOT_DIR, or else into shots/ beside the test
// program's build directory:
//   main-window.png       a message in the preview with its body, two rows
//                         marked
//   readable-view.png     a MIME message in the readable view
//   main-window-find.png  sorted by size, largest first, the find field
//                         showing the messages from example.jp, the messages
//                         of one sender marked
//   unconfirmed.png       after a deletion whose check after QUIT failed:
//                         the two rows flagged 未確認, their marks kept
//   unconfirmed-box.png   the box that says so
//   review.png            sorted by size with the sort menu, the three
//                         largest marked by 容量の大きいメールをマーク, the
//                         marked messages alone beside the find field
//   deleted.png           after deleting them: the status line says how
//                         many, the next message current and in the preview
//   partial-list.png      a listing stopped part of the way: the note above
//                         the list that stays
//   sort-menu.png         表示 → 並べ替え open
//   box-no-such-name.png  the box of a server name that does not resolve
//   login-again.png       the login dialog again after a refused login, the
//                         cursor in the password
//   more-lines.png        a MIME message whose lines listed end inside its
//                         structure: the readable view offers 続きを取得
//   more-lines-fetched.png  the same message after Ctrl+L
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <functional>

#include "app/DeleteConfirmDlg.h"
#include "app/LoginDlg.h"
#include "app/SpoolixApp.h"
#include "fw/Commands.h"
#include "mailbox/SpoolixDoc.h"
#include "support/FakePop3Server.h"
#include "support/MailboxFiles.h"
#include "support/qt/QtTestMain.h"
#include "ui/FindBar.h"
#include "ui/HeaderView.h"
#include "ui/ListNotice.h"
#include "ui/MainFrame.h"
#include "ui/SpoolixView.h"

namespace {

QString ShotDir() {
    const QString dir = qEnvironmentVariable("SPOOLIX_SHOT_DIR");
    return dir.isEmpty() ? QStringLiteral(QT_TESTCASE_BUILDDIR "/shots") : dir;
}

// The application started with the demo mailbox on a fake server, listed.
struct DemoSession {
    FakePop3Server server;
    std::vector<std::string> mailbox = ReadMailboxDirectory(SPOOLIX_TEST_DATA_DIR "/demo");
    CSpoolixApp app;

    // Connects with the switches and more (e.g. /L n); the frame is size.
    void Start(const QStringList& more, QSize size) {
        QVERIFY(QDir().mkpath(ShotDir()));
        QVERIFY(mailbox.size() >= 24);
        server.UseMailbox(mailbox, "demo", "demo");
        QVERIFY(
            app.InitInstance(QStringList{"spoolix", "/H", QString::fromStdString(server.Address()),
                                         "/U", "demo", "/P", "demo"} +
                             more));
        app.MainFrame()->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(app.MainFrame()));
        QCOMPARE(app.MainFrame()->ListView()->GetItemCount(), static_cast<int>(mailbox.size()));
    }

    void Save(const char* file) {
        // The tool bar as the program shows it once idle.
        app.MainFrame()->UpdateAllCommands();
        QTest::qWait(50);
        QVERIFY(app.MainFrame()->grab().save(QDir(ShotDir()).filePath(QString::fromUtf8(file))));
    }
};

// Runs action on every visible window of type T that appears while the
// object lives (a box or the login dialog of a pass).
template <typename T>
class Answerer : public QObject {
public:
    explicit Answerer(std::function<void(T*)> action) : m_action(std::move(action)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<T*>(widget);
                if (!window || !window->isVisible()) continue;
                ++seen;
                m_action(window);
            }
        });
        m_timer.start(20);
    }
    int seen = 0;

private:
    std::function<void(T*)> m_action;
    QTimer m_timer;
};

void ClickRow(CSpoolixView* list, int row) {
    const QModelIndex index = list->model()->index(row, 0);
    static_cast<QAbstractItemView*>(list)->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

}  // namespace

class MainWindowShot : public QObject {
    Q_OBJECT

private slots:
    void demoMailbox() {
        DemoSession demo;
        demo.Start({}, QSize(980, 600));
        if (QTest::currentTestFailed()) return;
        CMainFrame* frame = demo.app.MainFrame();
        CSpoolixView* list = frame->ListView();
        for (int row : {3, 8}) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(list->model()->index(row, 0)).center());
        }
        frame->RunCommand(ID_VIEW_SHOW_BODY);
        ClickRow(list, 0);
        demo.Save("main-window.png");
    }

    // The readable view of the demo's message with a plain and an HTML
    // rendering and an attachment, 30 body lines fetched: readable-view.png.
    void readableView() {
        DemoSession demo;
        demo.Start({"/L", "30"}, QSize(980, 640));
        if (QTest::currentTestFailed()) return;
        CMainFrame* frame = demo.app.MainFrame();
        if (auto* panes = qobject_cast<QSplitter*>(frame->centralWidget())) {
            panes->setSizes({230, 360});
        }
        frame->RunCommand(ID_VIEW_SHOW_BODY);
        frame->RunCommand(ID_VIEW_READABLE);
        ClickRow(frame->ListView(), 23);
        const QString shown = frame->PreviewView()->GetText();
        QVERIFY2(
            shown.contains(QString::fromUtf8("[添付] 会議資料.pdf (application/pdf, 途中まで")),
            qPrintable(shown));
        demo.Save("readable-view.png");
    }

    // The demo's message with a plain and an HTML rendering and an
    // attachment, listed with 5 body lines, which its structure takes.
    void moreLines() {
        DemoSession demo;
        demo.Start({"/L", "5"}, QSize(980, 640));
        if (QTest::currentTestFailed()) return;
        CMainFrame* frame = demo.app.MainFrame();
        if (auto* panes = qobject_cast<QSplitter*>(frame->centralWidget())) {
            panes->setSizes({230, 360});
        }
        frame->RunCommand(ID_VIEW_SHOW_BODY);
        frame->RunCommand(ID_VIEW_READABLE);
        ClickRow(frame->ListView(), 23);
        CHeaderView* preview = frame->PreviewView();
        QVERIFY2(preview->GetText().contains(QString::fromUtf8("本文はまだありません")),
                 qPrintable(preview->GetText()));
        QVERIFY(!preview->FetchMoreButton()->isHidden());
        demo.Save("more-lines.png");

        QTest::keyClick(frame->ListView(), Qt::Key_L, Qt::ControlModifier);
        const QString shown = preview->GetText();
        QVERIFY2(shown.contains(QString::fromUtf8("明日の会議資料を添付します。")), qPrintable(shown));
        QVERIFY(preview->FetchMoreButton()->isHidden());
        demo.Save("more-lines-fetched.png");
    }

    void sortedAndFound() {
        DemoSession demo;
        demo.Start({}, QSize(980, 600));
        if (QTest::currentTestFailed()) return;
        CMainFrame* frame = demo.app.MainFrame();
        CSpoolixView* list = frame->ListView();
        list->SortBy(2, Qt::DescendingOrder);
        frame->RunCommand(ID_EDIT_FIND);
        frame->FindBar()->Field()->setText(QString::fromUtf8("ｅｘａｍｐｌｅ．ｊｐ"));
        QVERIFY(list->GetShownCount() > 0 && list->GetShownCount() < list->GetItemCount());
        // The largest message shown, and every message of its sender, marked.
        const int largest = list->RowAtPosition(0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->GetItemRect(list->RowAtPosition(1), 4).center());
        list->OnMarkSameSender();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                           list->GetItemRect(largest, 4).center());
        demo.Save("main-window-find.png");
    }

    void deletionLeftUnconfirmed() {
        DemoSession demo;
        demo.Start({}, QSize(980, 600));
        if (QTest::currentTestFailed()) return;
        CMainFrame* frame = demo.app.MainFrame();
        CSpoolixView* list = frame->ListView();
        for (int row : {3, 8}) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(list->model()->index(row, 0)).center());
        }
        // The check after QUIT cannot log in: the password changed meanwhile.
        demo.server.InjectFault(2, "PASS", FakePop3Server::Fault::Negative);
        int boxes = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* confirm = qobject_cast<CDeleteConfirmDlg*>(widget);
                    confirm && confirm->isVisible()) {
                    confirm->accept();
                    continue;
                }
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible()) continue;
                if (++boxes == 1) {
                    box->grab().save(QDir(ShotDir()).filePath("unconfirmed-box.png"));
                }
                box->button(QMessageBox::Ok)->click();
            }
        });
        answer.start(20);
        frame->UpdateCommand(ID_EDIT_DELETE_MARKED);
        frame->Action(ID_EDIT_DELETE_MARKED)->trigger();
        answer.stop();
        QCOMPARE(boxes, 1);
        QCOMPARE(list->GetItemText(3, 1), QString::fromUtf8("未確認"));
        QCOMPARE(list->GetItemText(8, 3), QString::fromUtf8("削除"));
        ClickRow(list, 3);
        demo.Save("unconfirmed.png");
    }

    // The keyboard path: sort by size, mark the large ones, review them,
    // delete them.
    void reviewAndDelete() {
        DemoSession demo;
        demo.Start({}, QSize(980, 600));
        if (QTest::currentTestFailed()) return;
        CMainFrame* frame = demo.app.MainFrame();
        CSpoolixView* list = frame->ListView();
        QMenu* view = frame->Menu(2);
        view->popup(frame->mapToGlobal(QPoint(120, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTest::keyClick(view, Qt::Key_S);
        QTest::keyClick(view, Qt::Key_Return);
        QTRY_VERIFY(frame->SortMenu()->isVisible());
        QTest::qWait(50);
        QPixmap shot(frame->size());
        shot.fill(Qt::transparent);
        {
            QPainter painter(&shot);
            frame->render(&painter);
            painter.drawPixmap(frame->mapFromGlobal(view->mapToGlobal(QPoint())), view->grab());
            painter.drawPixmap(frame->mapFromGlobal(frame->SortMenu()->mapToGlobal(QPoint())),
                               frame->SortMenu()->grab());
        }
        QVERIFY(shot.save(QDir(ShotDir()).filePath("sort-menu.png")));
        QTest::keyClick(frame->SortMenu(), Qt::Key_S);  // smallest first
        QTRY_VERIFY(!view->isVisible());
        QVERIFY(frame->RunCommand(ID_VIEW_SORT_SIZE));  // again: largest first
        QCOMPARE(list->SortOrder(), Qt::DescendingOrder);

        // The three largest, by the size of the third.
        const int third = list->RowAtPosition(2);
        const int kb = (demo.app.Document()->GetMail(third)->m_nSize + 1023) / 1024;
        Answerer<QInputDialog> size([kb](QInputDialog* dialog) {
            dialog->setIntValue(kb);
            dialog->accept();
        });
        QVERIFY(frame->RunCommand(ID_EDIT_MARK_LARGE));
        QVERIFY(list->GetMarkedCount() >= 3);
        QVERIFY(frame->RunCommand(ID_VIEW_MARKED_ONLY));
        QCOMPARE(list->GetShownCount(), list->GetMarkedCount());
        demo.Save("review.png");

        Answerer<CDeleteConfirmDlg> confirm([](CDeleteConfirmDlg* dialog) { dialog->accept(); });
        const int before = list->GetItemCount();
        const int marked = list->GetMarkedCount();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(confirm.seen, 1);
        QCOMPARE(list->GetItemCount(), before - marked);
        QCOMPARE(frame->StatusText(), QStringLiteral("%1 ").arg(marked) +
                                          QString::fromUtf8("通のメールを削除しました"));
        QVERIFY(frame->PreviewView()->GetShownMail() > 0);
        demo.Save("deleted.png");
    }

    // A listing stopped after eleven of the demo's messages.
    void partialListing() {
        QVERIFY(QDir().mkpath(ShotDir()));
        FakePop3Server server;
        server.UseMailbox(ReadMailboxDirectory(SPOOLIX_TEST_DATA_DIR "/demo"), "demo", "demo");
        server.InjectFault(0, "TOP 12", FakePop3Server::Fault::Stall);
        CSpoolixApp app;
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            CMainFrame* frame = app.MainFrame();
            if (frame && frame->IsBusy() && frame->ProgressBar()->value() >= 11) {
                frame->CancelButton()->click();
            }
        });
        stopper.start(20);
        QVERIFY(app.InitInstance(QStringList{"spoolix", "/H",
                                             QString::fromStdString(server.Address()), "/U",
                                             "demo", "/P", "demo", "/T", "30"}));
        stopper.stop();
        CMainFrame* frame = app.MainFrame();
        frame->resize(980, 600);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QCOMPARE(frame->ListView()->GetItemCount(), 11);
        QVERIFY(frame->ListNotice()->isVisible());
        QTest::qWait(50);
        QVERIFY(frame->grab().save(QDir(ShotDir()).filePath("partial-list.png")));
    }

    void boxesThatHelp() {
        QVERIFY(QDir().mkpath(ShotDir()));
        {
            CSpoolixApp app;
            bool saved = false;
            Answerer<QMessageBox> box([&](QMessageBox* shown) {
                saved = saved || shown->grab().save(QDir(ShotDir()).filePath("box-no-such-name.png"));
                shown->button(QMessageBox::Ok)->click();
            });
            QVERIFY(app.InitInstance(QStringList{"spoolix", "/H", "pop.nosuch.invalid", "/U", "demo",
                                                 "/P", "demo"}));
            QVERIFY(saved);
        }
        FakePop3Server server;
        server.UseMailbox(ReadMailboxDirectory(SPOOLIX_TEST_DATA_DIR "/demo"), "demo", "demo");
        CSpoolixApp app;
        Answerer<QMessageBox> box([](QMessageBox* shown) { shown->button(QMessageBox::Ok)->click(); });
        bool saved = false;
        Answerer<CLoginDlg> login([&](CLoginDlg* dialog) {
            QTest::qWait(50);
            saved = dialog->window()->grab().save(QDir(ShotDir()).filePath("login-again.png"));
            dialog->reject();
        });
        QVERIFY(app.InitInstance(QStringList{"spoolix", "/H", QString::fromStdString(server.Address()),
                                             "/U", "demo", "/P", "wrong"}));
        QCOMPARE(box.seen, 1);
        QCOMPARE(login.seen, 1);
        QVERIFY(saved);
    }
};

#include "MainWindowShot.moc"
SPOOLIX_QTEST(MainWindowShot);
