// The readable view of the preview pane: each message of tests/data/mime
// (NAME.eml) shown with the readable switch and the body on must give the
// text of NAME.txt. A message is fetched as TOP would give it with the
// row's line count; its size is the file's.
//
// When a row fails, the text shown is written to readable-actual/NAME.txt in
// the test program's build directory.

#include <QDir>
#include <QFile>
#include <QTest>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <string>

#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"

namespace {

const QString kDataDir = QStringLiteral(SPOOLIX_TEST_DATA_DIR "/mime/");

std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The record a listing makes of message text when TOP asks for lines body lines.
std::unique_ptr<CMailHeader> Fetched(const std::string& message, int lines) {
    std::list<std::string> header;
    std::string body;
    bool inHeader = true;
    int taken = 0;
    for (size_t start = 0; start < message.size();) {
        size_t end = message.find('\n', start);
        end = end == std::string::npos ? message.size() : end + 1;
        const std::string line = message.substr(start, end - start);
        start = end;
        if (inHeader) {
            if (line == "\r\n") {
                inHeader = false;
            } else {
                header.push_back(line);
            }
        } else if (taken++ < lines) {
            body += line;
        }
    }
    return std::make_unique<CMailHeader>(1, static_cast<int32_t>(message.size()), header, body);
}

void SaveActual(const QString& name, const QString& text) {
    const QString dir = QStringLiteral(QT_TESTCASE_BUILDDIR "/readable-actual");
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + name + QStringLiteral(".txt"));
    if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
}

}  // namespace

class ReadableViewTest : public QObject {
    Q_OBJECT

private slots:
    void readableText_data();
    void readableText();
    void switchesRenderTheShownMessageAgain();
};

void ReadableViewTest::readableText_data() {
    QTest::addColumn<int>("lines");
    // name: the files; lines: the body lines fetched.
    const std::pair<const char*, int> rows[] = {
        {"utf8-base64", 10},      {"utf8-quoted-printable", 10},
        {"iso-2022-jp-kana", 10}, {"shift-jis", 10},
        {"latin1", 10},           {"alternative", 20},
        {"html-only", 20},        {"nested-attachment", 100},
        {"cut-in-base64", 10},    {"wrong-boundary", 10},
        {"unknown-charset", 10},  {"no-charset-8bit", 10},
        {"broken-base64", 10},
        {"legacy-jis", 10},
        // Forms of real mail.
        {"own-html-beside-attached-text", 40},
        {"report-html", 60},
        {"empty-content-type", 10},
        {"invalid-content-type", 10},
        {"not-base64", 10},
        {"uuencode-that-is-none", 10},
        {"unknown-encoding", 10},
        {"iso-2022-jp-emoji", 10},
        {"gb2312-raw-header", 10},
        {"structure-only", 10},
    };
    for (const auto& [name, lines] : rows) QTest::newRow(name) << lines;
}

void ReadableViewTest::readableText() {
    QFETCH(int, lines);
    const QString name = QString::fromUtf8(QTest::currentDataTag());
    const std::string message = ReadFile(kDataDir + name + QStringLiteral(".eml"));
    QVERIFY2(!message.empty(), qPrintable(name + QStringLiteral(".eml is missing")));
    const QString expected = QString::fromStdString(ReadFile(kDataDir + name + ".txt"));
    QVERIFY2(!expected.isEmpty(), qPrintable(name + QStringLiteral(".txt is missing")));

    Panes p;
    p.settings.m_nBodyLines = lines;
    p.doc.m_MailArray.SetSize(1);
    p.doc.m_MailArray.SetBodyLines(lines);
    p.doc.m_MailArray.SetAt(0, Fetched(message, lines));
    p.doc.m_bReadable = true;
    p.doc.m_bShowBody = true;
    p.preview->OnUpdate(nullptr, 1, nullptr);
    const QString shown = p.preview->GetText();
    if (shown != expected) SaveActual(name, shown);
    QCOMPARE(shown, expected);
}

// Both switches send hint -1: the message shown is rendered again at once,
// and with the readable switch off the pane shows the raw text again.
void ReadableViewTest::switchesRenderTheShownMessageAgain() {
    Panes p;
    const std::string message = ReadFile(kDataDir + QStringLiteral("utf8-base64.eml"));
    p.doc.m_MailArray.SetSize(1);
    p.doc.m_MailArray.SetAt(0, Fetched(message, 10));
    p.preview->OnUpdate(nullptr, 1, nullptr);
    const QString raw = p.preview->GetText();
    QVERIFY(raw.contains(QStringLiteral("Subject: =?UTF-8?B?")));

    p.doc.OnViewReadable();
    const QString header = p.preview->GetText();
    QVERIFY(header.contains(QString::fromUtf8("Subject: 打ち合わせの件\n")));
    QVERIFY(header.contains(QString::fromUtf8("From: 送信 者 <sender@example.jp>\n")));
    QVERIFY(!header.contains(QString::fromUtf8("こんにちは")));  // the body is off

    p.doc.OnViewShowBody();
    QVERIFY(p.preview->GetText().startsWith(header + QStringLiteral("\n")));
    QVERIFY(p.preview->GetText().contains(QString::fromUtf8("📷 写真も添付します。")));

    p.doc.OnViewReadable();
    QVERIFY(p.preview->GetText().startsWith(raw));
    QVERIFY(p.preview->GetText().contains(QStringLiteral("Content-Transfer-Encoding: base64")));
}

#include "ReadableViewTest.moc"
SPOOLIX_QTEST(ReadableViewTest);
