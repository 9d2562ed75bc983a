// Qt's own texts in Japanese, such as the standard context menu of the
// preview (undo, copy, select all).
#include <QAction>
#include <QMenu>
#include <QTest>
#include <memory>

#include "app/SpoolixApp.h"
#include "support/qt/QtTestMain.h"
#include "ui/HeaderView.h"
#include "ui/MainFrame.h"

// Starts the application and checks that each entry of the preview's standard context menu holds
// Japanese; Qt's translation must have loaded, so that is tested first.
class QtTextsTest : public QObject {
    Q_OBJECT

private slots:
    void previewContextMenuIsJapanese() {
        CSpoolixApp app;
        QVERIFY(app.InitInstance(QStringList{QStringLiteral("spoolix")}));
        QVERIFY2(app.HasQtTexts(), "qtbase_ja.qm of the Qt translations package is installed");
        // The caller owns this menu; declared after app, it is destroyed before it.
        std::unique_ptr<QMenu> menu(app.MainFrame()->PreviewView()->createStandardContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) texts << action->text();
        }
        QVERIFY(!texts.isEmpty());
        for (const QString& text : texts) {
            bool japanese = false;
            // One character from U+3000 up is enough, so Latin shortcut letters beside it do no
            // harm.
            for (QChar c : text) japanese = japanese || c.unicode() >= 0x3000;
            QVERIFY2(japanese, qPrintable(text));
        }
    }
};

#include "QtTextsTest.moc"
SPOOLIX_QTEST(QtTextsTest);
