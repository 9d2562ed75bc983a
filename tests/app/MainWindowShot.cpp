// Pictures of the main window with the demo mailbox listed, for looking at,
// written into SPOOLIX_SHOT_DIR, or else into shots/ beside the test
// program's build directory:
//   main-window.png       a message in the preview with its body, two rows
//                         marked
//   main-window-find.png  sorted by size, largest first, the find field
//                         showing the messages from example.jp, the messages
//                         of one sender marked
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "app/SpoolixApp.h"
#include "fw/Commands.h"
#include "support/FakePop3Server.h"
#include "support/MailboxFiles.h"
#include "support/qt/QtTestMain.h"
#include "ui/FindBar.h"
#include "ui/MainFrame.h"
#include "ui/SpoolixView.h"

namespace {

QString ShotDir() {
    const QString dir = qEnvironmentVariable("SPOOLIX_SHOT_DIR");
    return dir.isEmpty() ? QStringLiteral(QT_TESTCASE_BUILDDIR "/shots") : dir;
}

// Starts app connected to server, which serves the demo mailbox, and
// shows its main window at the size of the pictures.
CMainFrame* ListDemo(CSpoolixApp& app, FakePop3Server& server) {
    server.UseMailbox(ReadMailboxDirectory(SPOOLIX_TEST_DATA_DIR "/demo"), "demo", "demo");
    if (!app.InitInstance({"spoolix", "/H", QString::fromStdString(server.Address()), "/U", "demo",
                           "/P", "demo"})) {
        return nullptr;
    }
    CMainFrame* frame = app.MainFrame();
    frame->resize(980, 600);
    return QTest::qWaitForWindowExposed(frame) ? frame : nullptr;
}

}  // namespace

class MainWindowShot : public QObject {
    Q_OBJECT

private slots:
    void demoMailbox() {
        QVERIFY(QDir().mkpath(ShotDir()));
        FakePop3Server server;
        CSpoolixApp app;
        CMainFrame* frame = ListDemo(app, server);
        QVERIFY(frame);
        CSpoolixView* list = frame->ListView();
        QCOMPARE(list->GetItemCount(), static_cast<int>(server.Messages().size()));
        QVERIFY(list->GetItemCount() >= 15);

        for (int row : {3, 8}) {
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               list->visualRect(list->model()->index(row, 0)).center());
        }
        frame->RunCommand(ID_VIEW_SHOW_BODY);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QTest::qWait(50);
        QVERIFY(frame->grab().save(QDir(ShotDir()).filePath("main-window.png")));
    }

    void sortedAndFound() {
        QVERIFY(QDir().mkpath(ShotDir()));
        FakePop3Server server;
        CSpoolixApp app;
        CMainFrame* frame = ListDemo(app, server);
        QVERIFY(frame);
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
        QTest::qWait(50);
        QVERIFY(frame->grab().save(QDir(ShotDir()).filePath("main-window-find.png")));
    }
};

#include "MainWindowShot.moc"
SPOOLIX_QTEST(MainWindowShot);
