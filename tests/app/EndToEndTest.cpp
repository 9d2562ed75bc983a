// The whole application against the fake POP3 server: start-up from the
// switches, listing, marking with the shortcut key, deletion with the
// confirmation accepted.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>

#include "app/DeleteConfirmDlg.h"
#include "app/LoginDlg.h"
#include "app/SpoolixApp.h"
#include "fw/Commands.h"
#include "mailbox/SpoolixDoc.h"
#include "ui/HeaderView.h"
#include "support/Dovecot.h"
#include "support/FakePop3Server.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/qt/QtTestMain.h"
#include "ui/HeaderView.h"
#include "ui/ListNotice.h"
#include "ui/MainFrame.h"
#include "ui/SpoolixView.h"

namespace {

std::string Mail(int n) {
    return "Message-ID: <e2e-" + std::to_string(n) +
           "@test>\r\nFrom: a@example.jp\r\n"
           "To: b@example.jp\r\nDate: Tue, 1 Dec 2026 10:00:00 +0900\r\nSubject: mail " +
           std::to_string(n) + "\r\n\r\nbody\r\n";
}

// Runs action on the first visible modal window of type T that appears
// while the object lives (a login dialog or a message box opened by a pass).
template <typename T>
class ModalWatcher : public QObject {
public:
    explicit ModalWatcher(std::function<void(T*)> action) : m_action(std::move(action)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* modal = qobject_cast<T*>(widget);
                if (!modal || !modal->isVisible()) continue;
                ++seen;
                m_action(modal);
            }
        });
        m_timer.start(10);
    }
    int seen = 0;

private:
    std::function<void(T*)> m_action;
    QTimer m_timer;
};

QStringList Switches(std::initializer_list<QString> rest) {
    QStringList arguments{QStringLiteral("spoolix")};
    arguments.append(rest);
    return arguments;
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void listsMarksAndDeletesThroughTheWindow() {
        FakePop3Server server;
        server.UseMailbox({Mail(1), Mail(2), Mail(3)});
        CSpoolixApp app;
        QVERIFY(app.InitInstance(Switches(
            {"/H", QString::fromStdString(server.Address()), "/U", "alice", "/P", "secret"})));
        CMainFrame* frame = app.MainFrame();
        CSpoolixView* list = frame->ListView();
        QCOMPARE(list->GetItemCount(), 3);
        QCOMPARE(frame->windowTitle(), QString::fromUtf8(" <alice@") +
                                           QString::fromStdString(server.Address()) +
                                           QString::fromUtf8("> に接続中 - Spoolix"));
        const FakePop3Server::Lines listing = server.Received(0);
        QVERIFY(std::find(listing.begin(), listing.end(), "TOP 1 10\r\n") != listing.end());
        // The buttons follow the listing's outcome once its command has ended.
        QCoreApplication::processEvents();
        QVERIFY(!frame->Action(ID_FILE_CONNECT)->isEnabled());
        QVERIFY(frame->Action(ID_FILE_REFRESH)->isEnabled());
        QVERIFY(frame->Action(ID_FILE_DISCONNECT)->isEnabled());

        // Click row 2 and mark it with Space, the window's shortcut.
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        const QRect row = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(list->GetItemText(1, 3), QString::fromUtf8("削除"));
        frame->UpdateCommand(ID_EDIT_DELETE_MARKED);
        QVERIFY(frame->Action(ID_EDIT_DELETE_MARKED)->isEnabled());

        ModalWatcher<CDeleteConfirmDlg> confirm([](CDeleteConfirmDlg* dialog) {
            // Return confirms: OK is the default button.
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        frame->Action(ID_EDIT_DELETE_MARKED)->trigger();
        QCOMPARE(confirm.seen, 1);

        server.Stop();
        const FakePop3Server::Lines deletion = server.Received(1);
        const FakePop3Server::Lines expected{"CAPA\r\n", "USER alice\r\n", "PASS secret\r\n", "CAPA\r\n",
                                             "STAT\r\n",       "UIDL\r\n",        "LIST 2\r\n",
                                             "TOP 2 1\r\n",    "DELE 2\r\n",      "QUIT\r\n"};
        QCOMPARE(deletion, expected);
        QCOMPARE(server.Messages().size(), size_t(2));
        QCOMPARE(list->GetItemCount(), 2);
        QCOMPARE(frame->StatusText(), QString::fromUtf8("1 通のメールを削除しました"));
    }

    // The new ways of keeping mail, through the window: the confirmation's
    // box ticked with a folder named, the marked message is copied into that
    // Maildir and deleted; Ctrl+S saves the message in the preview through
    // the file dialog; Ctrl+E shows it whole.
    void copiesSavesAndWholeMessagesThroughTheWindow() {
        TempDir dir;
        const QString folder = QString::fromStdString(dir.Path() + "/deleted");
        FakePop3Server server;
        server.UseMailbox({Mail(1), Mail(2), Mail(3)});
        CSpoolixApp app;
        QVERIFY(app.InitInstance(Switches(
            {"/H", QString::fromStdString(server.Address()), "/U", "alice", "/P", "secret"})));
        CMainFrame* frame = app.MainFrame();
        CSpoolixView* list = frame->ListView();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        auto click = [&](int row) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(row, 0)).center());
        };
        click(1);
        QTest::keyClick(list, Qt::Key_Space);
        ModalWatcher<CDeleteConfirmDlg> confirm([&](CDeleteConfirmDlg* dialog) {
            dialog->findChild<QCheckBox*>(QStringLiteral("IDC_KEEP_COPIES"))->setChecked(true);
            dialog->findChild<QLineEdit*>(QStringLiteral("IDC_COPY_FOLDER"))->setText(folder);
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        frame->UpdateCommand(ID_EDIT_DELETE_MARKED);
        frame->Action(ID_EDIT_DELETE_MARKED)->trigger();
        QCOMPARE(confirm.seen, 1);
        QCOMPARE(server.Messages(), (FakePop3Server::Lines{Mail(1), Mail(3)}));
        const QStringList copies = QDir(folder + "/new").entryList(QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(folder + "/new/" + copies[0]);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll().toStdString(),
                 std::string("Message-ID: <e2e-2@test>\nFrom: a@example.jp\nTo: b@example.jp\n"
                             "Date: Tue, 1 Dec 2026 10:00:00 +0900\nSubject: mail 2\n\nbody\n"));
        QVERIFY(frame->StatusText().contains(QString::fromUtf8("削除する前のコピーを 1 通、")));

        const QString saved = QString::fromStdString(dir.Path() + "/mail 1.eml");
        click(0);
        ModalWatcher<QFileDialog> save([&](QFileDialog* dialog) {
            dialog->selectFile(saved);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(save.seen, 1);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().toStdString(), Mail(1));
        QCOMPARE(frame->StatusText(), QString::fromUtf8("メールを保存しました: ") + saved);

        QTest::keyClick(list, Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(frame->PreviewView()->GetWholeMail(), 1);
        QCOMPARE(list->GetItemCount(), 2);
    }

    // spoolix /H pop3s://localhost:PORT against Dovecot with a certificate
    // from a CA of its own: listed when the CA is trusted, refused before
    // USER with the reason when it is not.
    void listsOverVerifiedTlsAndRefusesAnUntrustedServer() {
        Dovecot::Options options;
        options.tls = true;
        Dovecot dovecot(options);
        std::string reason;
        if (!dovecot.Start(&reason)) {
            if (DovecotRequired())
                QFAIL(("Dovecot cannot be started (CI=true): " + reason).c_str());
            QSKIP(("Dovecot cannot be started: " + reason).c_str());
        }
        dovecot.AddMessage(Mail(1));
        dovecot.AddMessage(Mail(2));
        const QString setting = QStringLiteral("pop3s://localhost:%1").arg(dovecot.TlsPort());
        const QStringList switches =
            Switches({"/H", setting, "/U", QString::fromStdString(dovecot.User()), "/P",
                      QString::fromStdString(dovecot.Password())});
        {
            ScopedEnv trust("SSL_CERT_FILE", dovecot.CaFile());
            CSpoolixApp app;
            QVERIFY(app.InitInstance(switches));
            QCOMPARE(app.MainFrame()->ListView()->GetItemCount(), 2);
            QCOMPARE(app.MainFrame()->windowTitle(), QString::fromUtf8(" <alice@") + setting +
                                                         QString::fromUtf8("> に接続中 - Spoolix"));
        }
        QTRY_VERIFY(dovecot.Log().find(", TLS") != std::string::npos);

        // The system's trust store does not know the test CA.
        ScopedEnv untrusted("SSL_CERT_FILE", "/nonexistent");
        QStringList boxes;
        ModalWatcher<QMessageBox> closer([&](QMessageBox* box) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        CSpoolixApp app;
        auto logins = [&dovecot] {
            const std::string log = dovecot.Log();
            int count = 0;
            for (size_t at = log.find("Login: user=<"); at != std::string::npos;
                 at = log.find("Login: user=<", at + 1)) {
                ++count;
            }
            return count;
        };
        QTRY_VERIFY(logins() >= 1);
        const int loginsBefore = logins();
        QVERIFY(app.InitInstance(switches));
        QCOMPARE(app.MainFrame()->ListView()->GetItemCount(), 0);
        QCOMPARE(boxes.size(), 1);
        // The box shows the certificate and how to pin it once checked.
        QVERIFY2(boxes[0].startsWith(QString::fromUtf8(
                     "サーバー証明書を確かめられないため、接続をやめました "
                     "(ユーザーIDもパスワードも送っていません)。\n 発行先: CN=localhost")),
                 qPrintable(boxes[0]));
        QVERIFY2(boxes[0].contains(QString::fromUtf8(
                     "\n\nCPop3::Connect()\n TLS: サーバー証明書の発行元が信頼されていません")),
                 qPrintable(boxes[0]));
        QVERIFY2(boxes[0].contains(QStringLiteral("?fingerprint=sha256:")), qPrintable(boxes[0]));
        QVERIFY(!app.Document()->m_bConnected);
        QTest::qWait(300);                 // Dovecot writes its log a little later
        QCOMPARE(logins(), loginsBefore);  // refused before USER
    }

    // A pass that waits on the server: the window keeps painting, shows the
    // progress bar and the 中止 button, and Esc, the button or closing the
    // window stop it at once; the listing keeps what it listed.
    void cancelsAPassThatWaitsOnTheServer_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "esc";
        QTest::newRow("the button") << "button";
        QTest::newRow("closing the window") << "close";
    }

    void cancelsAPassThatWaitsOnTheServer() {
        QFETCH(QString, how);
        FakePop3Server server;
        server.UseMailbox({Mail(1), Mail(2), Mail(3), Mail(4), Mail(5)});
        server.OfferPipelining();
        server.InjectFault(0, "TOP 3", FakePop3Server::Fault::Stall);
        CSpoolixApp app;
        int ticks = 0;
        bool barsShown = false;
        bool commandsDisabled = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            CMainFrame* frame = app.MainFrame();
            if (!frame || !frame->IsBusy()) return;
            ++ticks;
            // Determinate once STAT has given the count: 2 of 5 listed.
            barsShown = frame->ProgressBar()->isVisible() && frame->CancelButton()->isVisible() &&
                        frame->ProgressBar()->maximum() == 5 && frame->ProgressBar()->value() == 2;
            // The start-up listing runs before the event loop: the buttons
            // look disabled all the same.
            commandsDisabled = !frame->Action(ID_FILE_CONNECT)->isEnabled() &&
                               !frame->Action(ID_EDIT_TOGGLE_MARK)->isEnabled() &&
                               !frame->Action(ID_APP_ABOUT)->isEnabled();
            if (ticks == 10) {
                const QString dir = qEnvironmentVariable(
                    "SPOOLIX_SHOT_DIR", QStringLiteral(QT_TESTCASE_BUILDDIR "/shots"));
                QDir().mkpath(dir);
                frame->grab().save(QDir(dir).filePath("pass-in-progress.png"));
            }
            if (ticks != 12) return;
            if (how == "esc") QTest::keyClick(frame->ListView(), Qt::Key_Escape);
            if (how == "button") QTest::mouseClick(frame->CancelButton(), Qt::LeftButton);
            if (how == "close") frame->close();
        });
        timer.start(10);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(app.InitInstance(Switches({"/H", QString::fromStdString(server.Address()), "/U",
                                           "alice", "/P", "secret", "/T", "30"})));
        timer.stop();
        QVERIFY2(clock.elapsed() < 5000, "the pass stopped long before its time-out");
        QVERIFY2(ticks >= 12, "the window's events ran during the pass");
        QVERIFY(barsShown);
        QVERIFY(commandsDisabled);
        CMainFrame* frame = app.MainFrame();
        QVERIFY(!frame->ProgressBar()->isVisible());
        QVERIFY(!frame->CancelButton()->isVisible());
        QCOMPARE(frame->ListView()->GetItemCount(), 2);
        QVERIFY(app.Document()->m_bConnected);
        QCOMPARE(frame->StatusText(), QString::fromUtf8("ヘッダ情報の取得を中止しました (2/5)"));
        QVERIFY(server.WaitForHangUp(0, 1));
        if (how == "close") {
            QTRY_VERIFY(!frame->isVisible());
            return;
        }
        QVERIFY(frame->isVisible());
        // That the list is partial stays in view when the status line moves on.
        const QString partial =
            QString::fromUtf8("一覧は途中までです: サーバーの 5 通のうち、1〜2 番だけを取得しました");
        QVERIFY(frame->ListNotice()->isVisible());
        QCOMPARE(frame->ListNotice()->text(), partial);
        frame->Menu(0)->popup(frame->mapToGlobal(QPoint(10, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(frame->Menu(0)));
        frame->Menu(0)->hide();
        QCOMPARE(frame->StatusText(), QString::fromUtf8("ﾚﾃﾞｨ"));
        QVERIFY(frame->ListNotice()->isVisible());
        // A whole listing takes it away.
        QVERIFY(frame->RunCommand(ID_FILE_REFRESH));
        QCOMPARE(frame->ListView()->GetItemCount(), 5);
        QVERIFY(!frame->ListNotice()->isVisible());
        QCOMPARE(frame->StatusText(), QString::fromUtf8("一覧を更新しました (5 通)"));
    }

    // Marks C and D, starts the deletion, stops it with Esc while the
    // server is slow, unmarks D: the next deletion removes C and nothing
    // else, and after マークを全て解除 only what is marked again goes.
    // A listing shows the rows fetched so far while it runs: they can be
    // scrolled to and read (a click shows the message in the preview), but
    // nothing marks them; once the pass has ended the row the user went to
    // stays current, and marks, sort and find work over every row.
    void rowsShowWhileTheListingRuns() {
        constexpr int kCount = 80;
        constexpr int kBeforeHold = 50;
        FakePop3Server server;
        std::vector<std::string> mails;
        for (int n = 1; n <= kCount; ++n) mails.push_back(Mail(n));
        server.UseMailbox(mails);
        server.OfferPipelining();
        // CAPA, USER, PASS, CAPA, STAT, UIDL, LIST and 50 TOPs are answered;
        // the rest once the window has been looked at.
        std::atomic<bool> release = false;
        server.SetReadGate([&release, lines = 0]() mutable {
            return ++lines <= 7 + kBeforeHold || release.load();
        });
        CSpoolixApp app;
        bool looked = false;
        int rowsDuring = -1;
        int currentDuring = -1;
        int marksDuring = -1;
        bool stillBusy = false;
        QString previewDuring;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            CMainFrame* frame = app.MainFrame();
            if (looked || !frame || !frame->IsBusy()) return;
            CSpoolixView* list = frame->ListView();
            if (list->GetItemCount() < kBeforeHold) return;
            looked = true;
            rowsDuring = list->GetItemCount();
            // Down to row 45 with the wheel's keys, then a click on it.
            list->setFocus();
            QTest::keyClick(list, Qt::Key_End);
            list->ScrollRowIntoView(44);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->GetItemRect(44).center());
            currentDuring = list->GetCurrentRow();
            // The readable preview lays its text out on the next turns.
            QTest::qWait(50);
            previewDuring = frame->PreviewView()->toPlainText();
            // Neither a double click nor Space marks a row meanwhile.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                               list->GetItemRect(44).center());
            QTest::keyClick(list, Qt::Key_Space);
            marksDuring = list->GetMarkedCount();
            stillBusy = frame->IsBusy() && !frame->Action(ID_EDIT_TOGGLE_MARK)->isEnabled();
            release = true;
        });
        timer.start(10);
        QVERIFY(app.InitInstance(Switches({"/H", QString::fromStdString(server.Address()), "/U",
                                           "alice", "/P", "secret", "/T", "30"})));
        timer.stop();
        QVERIFY2(looked, "the rows fetched so far were shown while the pass ran");
        QCOMPARE(rowsDuring, kBeforeHold);
        QCOMPARE(currentDuring, 44);
        QVERIFY2(previewDuring.contains(QStringLiteral("Subject: mail 45")),
                 qPrintable(previewDuring));
        QCOMPARE(marksDuring, 0);
        QVERIFY(stillBusy);

        CMainFrame* frame = app.MainFrame();
        CSpoolixView* list = frame->ListView();
        QCOMPARE(list->GetItemCount(), kCount);
        QCOMPARE(list->GetCurrentRow(), 44);
        QVERIFY(frame->PreviewView()->toPlainText().contains(QStringLiteral("Subject: mail 45")));
        // Marks, sort and find over the whole listing.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(list->GetMarkedCount(), 1);
        QVERIFY(app.Document()->IsMarked(44));
        list->ChooseSortColumn(6);
        list->ChooseSortColumn(6);  // subject, descending: "mail 9" first
        QCOMPARE(list->RowAtPosition(0), 8);
        QCOMPARE(list->RowAtPosition(kCount - 1), 0);
        list->SetFindText(QStringLiteral("mail 7"));
        QCOMPARE(list->GetShownCount(), 11);  // 7 and 70 to 79
        QVERIFY(server.WaitForHangUp(0, 1));
    }

    void aCancelledDeletionLeavesOnlyTheMarksTheListShows() {
        FakePop3Server server;
        server.UseMailbox({Mail(1), Mail(2), Mail(3), Mail(4), Mail(5)});
        server.InjectFault(1, "LIST", FakePop3Server::Fault::Stall);
        CSpoolixApp app;
        QVERIFY(app.InitInstance(Switches({"/H", QString::fromStdString(server.Address()), "/U",
                                           "alice", "/P", "secret", "/T", "30"})));
        CMainFrame* frame = app.MainFrame();
        CSpoolixView* list = frame->ListView();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        auto toggle = [&](int row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::keyClick(list, Qt::Key_Space);
        };
        auto marked = [&] {
            QList<int> rows;
            for (int row = 0; row < list->GetItemCount(); ++row) {
                if (list->GetItemText(row, 3) == QString::fromUtf8("削除")) rows << row;
            }
            return rows;
        };
        toggle(2);
        toggle(3);
        QCOMPARE(marked(), (QList<int>{2, 3}));

        QStringList boxes;
        ModalWatcher<QMessageBox> answer([&](QMessageBox* box) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        ModalWatcher<CDeleteConfirmDlg> confirm(
            [](CDeleteConfirmDlg* dialog) { dialog->accept(); });
        QTimer escape;
        QObject::connect(&escape, &QTimer::timeout, [&] {
            if (frame->IsBusy()) QTest::keyClick(list, Qt::Key_Escape);
        });
        escape.start(100);
        frame->UpdateCommand(ID_EDIT_DELETE_MARKED);
        frame->Action(ID_EDIT_DELETE_MARKED)->trigger();
        escape.stop();
        QCOMPARE(confirm.seen, 1);
        QCOMPARE(boxes.size(), 1);  // that it stopped
        QVERIFY(boxes[0].startsWith(QString::fromUtf8("メールの削除を中止しました")));
        QCOMPARE(server.Messages().size(), size_t(5));
        QCOMPARE(marked(), (QList<int>{2, 3}));  // the marks the list shows stay

        toggle(3);  // D unmarked
        QCOMPARE(marked(), (QList<int>{2}));
        QCOMPARE(app.Document()->GetMarkedCount(), 1);  // what the list shows is what is marked
        frame->UpdateCommand(ID_EDIT_DELETE_MARKED);
        frame->Action(ID_EDIT_DELETE_MARKED)->trigger();
        QCOMPARE(confirm.seen, 2);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(server.Messages().size(), size_t(4));
        QCOMPARE(server.Messages(), (FakePop3Server::Lines{Mail(1), Mail(2), Mail(4), Mail(5)}));

        // マークを全て解除, then mark A: only A goes.
        toggle(2);  // the former D, now row 2
        frame->RunCommand(ID_EDIT_UNMARK_ALL);
        QVERIFY(marked().isEmpty());
        toggle(0);
        QCOMPARE(marked(), (QList<int>{0}));
        frame->UpdateCommand(ID_EDIT_DELETE_MARKED);
        frame->Action(ID_EDIT_DELETE_MARKED)->trigger();
        QCOMPARE(confirm.seen, 3);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(server.Messages(), (FakePop3Server::Lines{Mail(2), Mail(4), Mail(5)}));
    }

    // Closing the window while the deletion checks its outcome after QUIT:
    // the check ends at once, the rows whose fate is not known stay flagged,
    // and the window closes.
    void closingTheWindowDuringTheCheckAfterQuitIsNeverLost() {
        FakePop3Server server;
        server.UseMailbox({Mail(1), Mail(2), Mail(3)});
        server.InjectFault(2, "UIDL", FakePop3Server::Fault::Stall);
        CSpoolixApp app;
        QVERIFY(app.InitInstance(Switches({"/H", QString::fromStdString(server.Address()), "/U",
                                           "alice", "/P", "secret", "/T", "30"})));
        CMainFrame* frame = app.MainFrame();
        CSpoolixView* list = frame->ListView();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        const QRect rect = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::keyClick(list, Qt::Key_Space);
        QStringList boxes;
        ModalWatcher<QMessageBox> answer([&](QMessageBox* box) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        ModalWatcher<CDeleteConfirmDlg> confirm(
            [](CDeleteConfirmDlg* dialog) { dialog->accept(); });
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (frame->IsBusy() && server.ConnectionCount() == 3) frame->close();
        });
        closer.start(50);
        QElapsedTimer clock;
        clock.start();
        frame->UpdateCommand(ID_EDIT_DELETE_MARKED);
        frame->Action(ID_EDIT_DELETE_MARKED)->trigger();
        closer.stop();
        QVERIFY2(clock.elapsed() < 5000, "not the 30 s of the time-out");
        QCOMPARE(server.Messages().size(), size_t(2));  // QUIT went out: the deletion stands
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith(
                     QString::fromUtf8("1 通のメールが削除されたかどうか確かめられませんでした。")),
                 qPrintable(boxes[0]));
        QCOMPARE(list->GetItemText(1, 1), QString::fromUtf8("未確認"));
        QTRY_VERIFY(!frame->isVisible());
    }

    // The start-up of each combination of switches.
    void switchesDecideTheStartUp_data() {
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<bool>("withPassword");
        QTest::addColumn<bool>("dialogAtStart");
        QTest::addColumn<bool>("listed");
        QTest::newRow("H U P connects at once") << true << true << false << true;
        QTest::newRow("H U shows the dialog") << true << false << true << false;
        QTest::newRow("H only pre-fills the server") << false << false << false << false;
    }

    void switchesDecideTheStartUp() {
        QFETCH(bool, withUser);
        QFETCH(bool, withPassword);
        QFETCH(bool, dialogAtStart);
        QFETCH(bool, listed);
        FakePop3Server server;
        server.UseMailbox({Mail(1)});
        const QString address = QString::fromStdString(server.Address());
        QStringList arguments = Switches({"/H", address});
        if (withUser)
            arguments << "-u"
                      << "alice";
        if (withPassword)
            arguments << "/p"
                      << "secret";

        QStringList shown;  // server, user, password of each login dialog
        QString focused;       // the field with the cursor in the last dialog
        QPoint offCentre;      // of the last dialog from the main window's centre
        CSpoolixApp app;
        ModalWatcher<CLoginDlg> login([&](CLoginDlg* dialog) {
            for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) shown << field->text();
            focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
            offCentre = dialog->frameGeometry().center() -
                        app.MainFrame()->frameGeometry().center();
            dialog->reject();
        });
        QVERIFY(app.InitInstance(arguments));
        QCOMPARE(login.seen, dialogAtStart ? 1 : 0);
        if (dialogAtStart) {
            QCOMPARE(focused, QStringLiteral("IDC_PASSWORD"));  // server and user are given
            QVERIFY(offCentre.manhattanLength() <= 2);
        }
        QCOMPARE(app.Document()->m_bConnected, listed);
        QCOMPARE(app.MainFrame()->ListView()->GetItemCount(), listed ? 1 : 0);
        QVERIFY(!app.m_settings.m_bAutoConnect);

        if (!listed) {
            // The Connect command's dialog opens pre-filled from the switches.
            shown.clear();
            app.MainFrame()->RunCommand(ID_FILE_CONNECT);
            QVERIFY(shown.contains(address));
            QCOMPARE(shown.contains(QStringLiteral("alice")), withUser);
            QCOMPARE(app.Document()->m_bConnected, false);
        }
    }
};

#include "EndToEndTest.moc"
SPOOLIX_QTEST(EndToEndTest);
