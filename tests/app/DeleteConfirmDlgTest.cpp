// The confirmation of a deletion: what it shows, what Return, Esc, the
// check box and the folder field do, and what it gives back.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/DeleteConfirmDlg.h"
#include "fw/Text.h"
#include "support/qt/QtTestMain.h"

namespace {

// Each dialog test builds its own Shown, which fills the dialog's public fields before show() and
// waits for the window to become active. The test then finds widgets by object name, drives them
// with keys, clicks or setters, and reads the outcome from result() and the same public fields. A
// QVERIFY in the constructor would only leave the constructor, so the wait's outcome is kept in
// activated for the test to check. The last test needs no dialog and calls FolderFromField
// directly.
struct Shown {
    Shown() {
        // The fields take CP932 text, while the tests compare the labels with UTF-8 literals, so
        // the dialog's conversion is checked too.
        dlg.m_strWarning = Sjis("削除されたメールは二度と復活できません!!\nメールを削除しますか?");
        dlg.m_strSummary = Sjis("3 通 (合計 1.2 MB) のメールを削除します");
        dlg.m_strFolder = "/home/taro/.local/share/spoolix/deleted";
        dlg.show();
        dlg.activateWindow();
        activated = QTest::qWaitForWindowActive(&dlg);
    }
    template <typename T>
    T* Child(const char* name) {
        return dlg.findChild<T*>(QLatin1String(name));
    }

    CDeleteConfirmDlg dlg;
    bool activated = false;
};

}  // namespace

class DeleteConfirmDlgTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheWarningTheCountAndTheFolder() {
        Shown s;
        QCOMPARE(
            s.Child<QLabel>("IDC_WARNING")->text(),
            QString::fromUtf8("削除されたメールは二度と復活できません!!\nメールを削除しますか?"));
        QCOMPARE(s.Child<QLabel>("IDC_SUMMARY")->text(),
                 QString::fromUtf8("3 通 (合計 1.2 MB) のメールを削除します"));
        QCOMPARE(s.Child<QCheckBox>("IDC_KEEP_COPIES")->text(),
                 QString::fromUtf8("削除する前にコピーを保存する(&K)"));
        QVERIFY(!s.Child<QCheckBox>("IDC_KEEP_COPIES")->isChecked());
        QCOMPARE(s.Child<QLineEdit>("IDC_COPY_FOLDER")->text(),
                 QStringLiteral("/home/taro/.local/share/spoolix/deleted"));
        // The folder counts only with the box ticked.
        QVERIFY(!s.Child<QLineEdit>("IDC_COPY_FOLDER")->isEnabled());
        QVERIFY(!s.Child<QPushButton>("IDC_BROWSE")->isEnabled());
        QVERIFY(s.activated);
        // Alt+K comes from the "&K" in the label. Such shortcuts work only in the active window,
        // hence the check of activated just before.
        QTest::keyClick(&s.dlg, Qt::Key_K, Qt::AltModifier);
        QTRY_VERIFY(s.Child<QCheckBox>("IDC_KEEP_COPIES")->isChecked());  // an animated click
        QVERIFY(s.Child<QLineEdit>("IDC_COPY_FOLDER")->isEnabled());
        QVERIFY(s.Child<QPushButton>("IDC_BROWSE")->isEnabled());
        QCOMPARE(s.dlg.windowTitle(), QStringLiteral("Spoolix"));
    }

    void returnConfirmsAndEscCancels() {
        {
            Shown s;
            QVERIFY(s.activated);
            QVERIFY(s.Child<QPushButton>("IDOK")->isDefault());
            // Sent to the widget that has the focus, not to OK, so that Return has to find its own
            // way to the default button.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(s.dlg.result(), int(QDialog::Accepted));
            QVERIFY(!s.dlg.m_bKeepCopies);
        }
        {
            Shown s;
            s.Child<QCheckBox>("IDC_KEEP_COPIES")->setChecked(true);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCOMPARE(s.dlg.result(), int(QDialog::Rejected));
            // The box was ticked, yet the field stays false: a cancelled dialog must not hand the
            // choice back.
            QVERIFY(!s.dlg.m_bKeepCopies);
        }
    }

    // With the box ticked OK gives the choice back, the folder as an
    // absolute path; an empty folder is refused.
    void okGivesTheChoiceBack() {
        Shown s;
        s.Child<QCheckBox>("IDC_KEEP_COPIES")->setChecked(true);
        // Blanks alone count as an empty folder, so the click on OK leaves the dialog open for a
        // second try.
        s.Child<QLineEdit>("IDC_COPY_FOLDER")->setText(QStringLiteral("  "));
        s.Child<QPushButton>("IDOK")->click();
        QVERIFY(s.dlg.isVisible());
        s.Child<QLineEdit>("IDC_COPY_FOLDER")->setText(QStringLiteral("~/mail/deleted/"));
        s.Child<QPushButton>("IDOK")->click();
        QCOMPARE(s.dlg.result(), int(QDialog::Accepted));
        QVERIFY(s.dlg.m_bKeepCopies);
        // "~" has become the home directory and the trailing slash is gone.
        QCOMPARE(QString::fromStdString(s.dlg.m_strFolder), QDir::homePath() + "/mail/deleted");
    }

    void folderFromTheField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folder");
        QTest::newRow("absolute") << "/var/mail/x"
                                  << "/var/mail/x";
        QTest::newRow("home") << "~" << QDir::homePath();
        // "~/a/../b" becomes home + "/a/../b", and "a/.." cancels out, which leaves home + "/b".
        QTest::newRow("under home") << "~/a/../b" << QDir::homePath() + "/b";
        QTest::newRow("relative") << "copies" << QDir::currentPath() + "/copies";
        // QCOMPARE treats null and empty strings as equal, so either passes here.
        QTest::newRow("blank") << " " << QString();
    }
    void folderFromTheField() {
        QFETCH(QString, text);
        QFETCH(QString, folder);
        QCOMPARE(FolderFromField(text), folder);
    }
};

#include "DeleteConfirmDlgTest.moc"
SPOOLIX_QTEST(DeleteConfirmDlgTest);
