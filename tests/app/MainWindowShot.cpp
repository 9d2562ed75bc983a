// Pictures of the main window with the demo mailbox listed, for looking at:
// a message in the preview with its body and two rows marked, and a MIME
// message in the readable view. Written as main-window.png and
// readable-view.png into SPOOLIX_SHOT_DIR, or else into shots/ beside the
// test program's build directory.
#include <QAction>
#include <QDir>
#include <QSplitter>
#include <QTest>

#include "app/SpoolixApp.h"
#include "fw/Commands.h"
#include "support/FakePop3Server.h"
#include "support/MailboxFiles.h"
#include "support/qt/QtTestMain.h"
#include "ui/HeaderView.h"
#include "ui/MainFrame.h"
#include "ui/SpoolixView.h"

namespace {

QString ShotDir() {
    const QString dir = qEnvironmentVariable("SPOOLIX_SHOT_DIR");
    return dir.isEmpty() ? QStringLiteral(QT_TESTCASE_BUILDDIR "/shots") : dir;
}

}  // namespace

class MainWindowShot : public QObject {
    Q_OBJECT

private slots:
    void demoMailbox() {
        QVERIFY(QDir().mkpath(ShotDir()));
        FakePop3Server server;
        const std::vector<std::string> mailbox =
            ReadMailboxDirectory(SPOOLIX_TEST_DATA_DIR "/demo");
        QVERIFY(mailbox.size() >= 15);
        server.UseMailbox(mailbox, "demo", "demo");
        CSpoolixApp app;
        QVERIFY(app.InitInstance({"spoolix", "/H", QString::fromStdString(server.Address()), "/U",
                                  "demo", "/P", "demo"}));
        CMainFrame* frame = app.MainFrame();
        frame->resize(980, 600);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        CSpoolixView* list = frame->ListView();
        QCOMPARE(list->GetItemCount(), static_cast<int>(mailbox.size()));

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

    // The readable view of the demo's message with a plain and an HTML
    // rendering and an attachment, 30 body lines fetched: readable-view.png.
    void readableView() {
        QVERIFY(QDir().mkpath(ShotDir()));
        FakePop3Server server;
        const std::vector<std::string> mailbox =
            ReadMailboxDirectory(SPOOLIX_TEST_DATA_DIR "/demo");
        QVERIFY(mailbox.size() >= 24);
        server.UseMailbox(mailbox, "demo", "demo");
        CSpoolixApp app;
        QVERIFY(app.InitInstance({"spoolix", "/H", QString::fromStdString(server.Address()), "/U",
                                  "demo", "/P", "demo", "/L", "30"}));
        CMainFrame* frame = app.MainFrame();
        frame->resize(980, 640);
        if (auto* panes = qobject_cast<QSplitter*>(frame->centralWidget())) {
            panes->setSizes({230, 360});
        }
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        frame->RunCommand(ID_VIEW_SHOW_BODY);
        frame->RunCommand(ID_VIEW_READABLE);
        CSpoolixView* list = frame->ListView();
        const QModelIndex row = list->model()->index(23, 0);
        list->scrollTo(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        QTest::qWait(50);
        const QString shown = frame->PreviewView()->GetText();
        QVERIFY2(
            shown.contains(QString::fromUtf8("[添付] 会議資料.pdf (application/pdf, 途中まで")),
            qPrintable(shown));
        QVERIFY(frame->grab().save(QDir(ShotDir()).filePath("readable-view.png")));
    }
};

#include "MainWindowShot.moc"
SPOOLIX_QTEST(MainWindowShot);
