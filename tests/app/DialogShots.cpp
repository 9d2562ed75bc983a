// Pictures of the dialogs and the images, for looking at: written into the
// directory named by SPOOLIX_SHOT_DIR, or else into shots/ beside the test
// program's build directory.
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "app/AboutDlg.h"
#include "app/CmdLineDlg.h"
#include "app/DeleteConfirmDlg.h"
#include "app/LoginDlg.h"
#include "app/UsageDlg.h"
#include "fw/Text.h"
#include "support/qt/QtTestMain.h"

namespace {

// Each slot fills a dialog or loads an image, turns it into a pixmap and saves it as a PNG, with
// Shown and Enlarged as the usual sources for Save. The directory comes from ShotDir, where a
// variable that is set but empty counts as unset, and initTestCase creates it before the other
// slots run. The checks mostly cover taking and writing the picture; how it looks is left to the
// eye.
QString ShotDir() {
    const QString dir = qEnvironmentVariable("SPOOLIX_SHOT_DIR");
    return dir.isEmpty() ? QStringLiteral(QT_TESTCASE_BUILDDIR "/shots") : dir;
}

// A resource that does not load ends up as a null pixmap, so a missing image fails the caller's
// QVERIFY instead of passing unnoticed.
bool Save(const QPixmap& pixmap, const char* name) {
    return !pixmap.isNull() && pixmap.save(QDir(ShotDir()).filePath(QString::fromLatin1(name)));
}

QPixmap Shown(QWidget& widget) {
    widget.show();
    (void)QTest::qWaitForWindowExposed(&widget);
    // grab() has the widget paint itself into the pixmap instead of copying the screen, so windows
    // lying over it do not show.
    return widget.grab();
}

// The fast transformation takes the nearest pixel without blending: each pixel becomes an 8x8
// block of its own colour, and a 96x15 toolbar gives 768x120.
QPixmap Enlarged(const char* resource) {
    const QImage image(QString::fromLatin1(resource));
    return QPixmap::fromImage(
        image.scaled(image.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

}  // namespace

class DialogShots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QDir().mkpath(ShotDir())); }

    void login() {
        CLoginDlg dlg;
        dlg.m_strServer = "pop.example.jp";
        dlg.m_strUser = "taro";
        dlg.m_strPassword = "secret";
        dlg.m_nBodyLines = 10;
        dlg.m_nTimeout = 120;
        QVERIFY(Save(Shown(dlg), "login.png"));

        // The integer message over the dialog.
        dlg.findChild<QLineEdit*>(QStringLiteral("IDC_BODY_LINES"))->setText(QStringLiteral("abc"));
        bool saved = false;
        // Must be set before accept(), which does not return while the message box is open; the
        // timer fires inside the box's own event loop, and the click on OK lets accept() go on.
        QTimer::singleShot(50, &dlg, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) continue;
                saved = Save(box->grab(), "login-integer-message.png");
                box->button(QMessageBox::Ok)->click();
            }
        });
        dlg.accept();
        // Still false if accept() returned without a box having been found, so this also proves
        // that "abc" brings up the message.
        QVERIFY(saved);
        QVERIFY(Save(dlg.grab(), "login-after-message.png"));
    }

    void about() {
        CAboutDlg dlg;
        QVERIFY(Save(Shown(dlg), "about.png"));
    }

    void usage() {
        CUsageDlg dlg;
        QVERIFY(Save(Shown(dlg), "usage.png"));
        auto* edit = dlg.findChild<QPlainTextEdit*>(QStringLiteral("IDC_USAGE_TEXT"));
        // Block numbers start at 0, so this is the 151st paragraph; moving the cursor there lets
        // ensureCursorVisible scroll to it.
        edit->setTextCursor(QTextCursor(edit->document()->findBlockByNumber(150)));
        edit->ensureCursorVisible();
        QVERIFY(Save(dlg.grab(), "usage-example.png"));
        dlg.resize(360, 420);
        // Retries while events run until the layout has passed the new size on; equal sizes mean
        // the text fills the dialog without margins.
        QTRY_COMPARE(edit->size(), QSize(360, 420));
        QVERIFY(Save(dlg.grab(), "usage-narrow.png"));
    }

    void deleteConfirm() {
        CDeleteConfirmDlg dlg;
        dlg.m_strWarning = Sjis("削除されたメールは二度と復活できません!!\nメールを削除しますか?");
        dlg.m_strSummary = Sjis("3 通 (合計 1.2 MB) のメールを削除します");
        // Ticked from the start, to picture the state in which the folder counts.
        dlg.m_bKeepCopies = true;
        dlg.m_strFolder = "/home/taro/.local/share/spoolix/deleted";
        QVERIFY(Save(Shown(dlg), "delete-confirm.png"));
    }

    void cmdLine() {
        CCmdLineDlg dlg;
        QVERIFY(Save(Shown(dlg), "cmdline.png"));
    }

    void images() {
        QVERIFY(Save(Enlarged(":/app/toolbar.bmp"), "toolbar-x8.png"));
        QVERIFY(Save(Enlarged(":/app/spoolix-32.png"), "icon32-x8.png"));
        QVERIFY(Save(Enlarged(":/app/spoolix-16.png"), "icon16-x8.png"));
        QVERIFY(Save(QPixmap(QStringLiteral(":/app/spoolix-128.png")), "icon128.png"));
    }
};

SPOOLIX_QTEST(DialogShots);

#include "DialogShots.moc"
