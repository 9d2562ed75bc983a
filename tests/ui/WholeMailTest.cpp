// 全文を表示 in the preview pane: a message fetched whole is shown whole,
// raw or readable as the view is set, until another message becomes
// current; the table keeps the record as listed.
#include <QTest>
#include <fstream>
#include <iterator>

#include "support/FakeMaildrop.h"
#include "support/FakePop3Server.h"
#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kDataDir = SPOOLIX_TEST_DATA_DIR "/mime/";

std::string Plain() {
    return "Message-ID: <plain@test>\r\nFrom: a@example.jp\r\nSubject: plain\r\n"
           "Date: Mon, 7 Dec 2026 09:00:00 +0900\r\n\r\nplain body\r\n";
}

}  // namespace

class WholeMailTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheWholeMessageRawOrReadable();
    void anotherMessageEndsIt();
};

// The multipart message with three attachments, listed with 10 body lines:
// whole, its readable text is the one of the whole message, every
// attachment listed with its name and size and no note that it was cut;
// raw, every line comes, the dot-stuffed one unstuffed.
void WholeMailTest::showsTheWholeMessageRawOrReadable() {
    std::string message = ReadFile(kDataDir + "nested-attachment.eml");
    QVERIFY(!message.empty());
    message += ".\r\n";  // a line of one dot: on the wire "..", not the end
    FakePop3Server server;
    server.UseMailbox({Plain(), message});
    Panes p;
    p.settings.m_nBodyLines = 10;
    p.ConnectTo(server);
    QCOMPARE(p.list->GetItemCount(), 2);
    p.Click(1);
    p.doc.m_bReadable = true;
    p.doc.m_bShowBody = true;
    p.preview->OnUpdate(nullptr, -1, nullptr);
    QVERIFY(
        p.preview->GetText().contains(QString::fromUtf8("※ 本文は先頭の 10 行だけ取得しています")));

    std::unique_ptr<CMailHeader> whole = p.doc.FetchWholeMail(1);
    QVERIFY(whole);
    p.preview->ShowWholeMail(2, std::move(whole));
    QCOMPARE(p.preview->GetWholeMail(), 2);
    const QString readable = p.preview->GetText();
    QCOMPARE(readable, QString::fromStdString(ReadFile(kDataDir + "nested-attachment.txt")));

    // Raw: the body switch does not matter, the whole message is shown.
    p.doc.OnViewReadable();
    p.doc.OnViewShowBody();
    const QString raw = p.preview->GetText();
    QVERIFY(raw.endsWith(QStringLiteral("--mixed-1--\n.\n")));
    QVERIFY(raw.contains(QStringLiteral("Content-Type: image/png")));
    QCOMPARE(p.preview->GetWholeMail(), 2);
    // The table keeps the record as listed.
    QCOMPARE(p.doc.GetMail(1)->m_strBody.find("--mixed-1--"), std::string::npos);
}

void WholeMailTest::anotherMessageEndsIt() {
    std::string message = ReadFile(kDataDir + "nested-attachment.eml");
    FakePop3Server server;
    server.UseMailbox({Plain(), message});
    Panes p;
    p.ConnectTo(server);
    p.Click(1);
    p.preview->ShowWholeMail(2, p.doc.FetchWholeMail(1));
    QVERIFY(p.preview->GetText().contains(QStringLiteral("--mixed-1--")));
    p.Click(0);
    QCOMPARE(p.preview->GetWholeMail(), 0);
    p.Click(1);
    QVERIFY2(!p.preview->GetText().contains(QStringLiteral("--mixed-1--")), "as listed again");
    p.preview->ShowWholeMail(2, p.doc.FetchWholeMail(1));
    p.doc.UpdateAllViews(nullptr, 0);  // the table changed
    QCOMPARE(p.preview->GetWholeMail(), 0);
    QVERIFY(!p.preview->GetText().contains(QStringLiteral("--mixed-1--")));
}

#include "WholeMailTest.moc"
SPOOLIX_QTEST(WholeMailTest);
