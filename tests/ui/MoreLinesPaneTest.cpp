// The preview pane's 続きを取得: when the lines listed end inside the MIME
// structure, the readable view says so and shows a button; the button (or
// the command) fetches more lines of that message, and the pane shows its
// text, in the readable view and raw.

#include <QPushButton>
#include <QTest>

#include "support/FakePop3Server.h"
#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"

namespace {

// Message n, whose text comes after an attachment of 30 lines.
std::string StructureFirst(int n) {
    std::string text = "Message-ID: <" + std::to_string(n) +
                       "@example.jp>\r\nFrom: someone@example.jp\r\nSubject: photos " +
                       std::to_string(n) +
                       "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                       "--b\r\nContent-Type: image/png; name=p.png\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < 30; ++i) text += std::string(76, 'A') + "\r\n";
    return text + "--b\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n写真を送ります。\r\n--b--\r\n";
}

}  // namespace

class MoreLinesPaneTest : public QObject {
    Q_OBJECT

private slots:
    void buttonFetchesTheTextOfTheMessageShown() {
        FakePop3Server server;
        server.UseMailbox({"Subject: plain\r\n\r\nshort\r\n", StructureFirst(2)});
        Panes p;
        p.ConnectTo(server);
        QCOMPARE(p.list->GetItemCount(), 2);
        p.doc.OnViewShowBody();
        p.doc.OnViewReadable();
        QPushButton* button = p.preview->FetchMoreButton();

        p.Click(0);
        QVERIFY(!p.preview->GetText().contains(QString::fromUtf8("続きを取得")));
        QVERIFY(button->isHidden());

        p.Click(1);
        QVERIFY2(p.preview->GetText().contains(QString::fromUtf8(
                     "本文はまだありません。続きを取得 (Ctrl+L) で本文まで取得できます")),
                 qPrintable(p.preview->GetText()));
        QVERIFY(!button->isHidden());
        QCOMPARE(button->text(), QString::fromUtf8("続きを取得 (Ctrl+L)"));
        QVERIFY(button->geometry().right() < p.preview->viewport()->width());

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY2(p.ui.boxes.empty(), p.ui.boxes.empty() ? "" : p.ui.boxes[0].text.c_str());
        const QString readable = p.preview->GetText();
        QVERIFY2(readable.contains(QString::fromUtf8("\n写真を送ります。\n")), qPrintable(readable));
        QVERIFY(!readable.contains(QString::fromUtf8("続きを取得")));
        QVERIFY(button->isHidden());

        // Raw, the pane shows the lines fetched too; the record keeps its own.
        p.doc.OnViewReadable();
        QVERIFY(p.preview->GetText().contains(QStringLiteral("text/plain; charset=UTF-8")));
        QVERIFY(p.doc.GetMail(1)->m_strBody.find("--b") == 0);
        QVERIFY(p.doc.GetMail(1)->m_strBody.find("写真") == std::string::npos);

        // Another message and back: the lines stay with theirs.
        p.doc.OnViewReadable();
        p.Click(0);
        p.Click(1);
        QVERIFY(p.preview->GetText().contains(QString::fromUtf8("写真を送ります。")));
    }
};

#include "MoreLinesPaneTest.moc"
SPOOLIX_QTEST(MoreLinesPaneTest);
