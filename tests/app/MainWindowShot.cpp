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
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include "app/DeleteConfirmDlg.h"
#include "app/SpoolixApp.h"
#include "fw/Commands.h"
#include "support/FakePop3Server.h"
#include "support/MailboxFiles.h"
#include "support/qt/QtTestMain.h"
#include "ui/FindBar.h"
#include "ui/HeaderView.h"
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
        QTest::qWait(50);
        QVERIFY(app.MainFrame()->grab().save(QDir(ShotDir()).filePath(QString::fromUtf8(file))));
    }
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
};

#include "MainWindowShot.moc"
SPOOLIX_QTEST(MainWindowShot);
