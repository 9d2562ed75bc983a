// The worker thread that makes what the list sorts and finds by: it gives,
// from its copies of a row's fields, exactly what the list makes from the
// record itself, and a restart leaves nothing of the rows given before it.

#include <QElapsedTimer>
#include <QTest>
#include <string>
#include <vector>

#include "mail/MailAddress.h"
#include "mail/MailDate.h"
#include "mailbox/ListedText.h"
#include "support/qt/QtTestMain.h"
#include "ui/MailRecords.h"
#include "ui/MailSortFilter.h"
#include "ui/RowTextWorker.h"

using mailrecords::Mail;

namespace {

// Everything the worker gave, once it has nothing left (or after 10 s).
std::vector<CRowTextWorker::Made> TakeAll(CRowTextWorker& worker) {
    std::vector<CRowTextWorker::Made> all;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        // A few at a time, as the window takes them.
        for (CRowTextWorker::Made& made : worker.Take(2)) all.push_back(std::move(made));
        if (worker.Outstanding() == 0) break;
        QTest::qWait(1);
    }
    return all;
}

Mail WithHeader(const char* from, const char* subject, const char* date,
                std::list<std::string> extra = {}) {
    Mail mail;
    mail.from = from;
    mail.subject = subject;
    mail.date = date;
    mail.extraLines = std::move(extra);
    return mail;
}

}  // namespace

class RowTextWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void givesWhatTheListMakesOfTheRecord();
    void restartDropsTheRowsGivenBefore();
};

void RowTextWorkerTest::givesWhatTheListMakesOfTheRecord() {
    const char* kDate = "Mon, 1 Jan 2024 09:00:00 +0900";
    const std::string gbSubject = "\xc4\xe3\xba\xc3";  // 你好 in GB2312, raw
    const std::vector<Mail> mails = {
        WithHeader("plain@example.jp", "Plain ASCII", kDate),
        WithHeader(mailrecords::kYamadaTaro, mailrecords::kMeetingPapers, kDate),
        // Raw 8-bit text is read in the charset the Content-Type names...
        WithHeader("bounce@example.cn", gbSubject.c_str(), kDate,
                   {"Content-Type: text/plain;\r\n", " charset=\"gb2312\"\r\n"}),
        // ...and without one as UTF-8 or CP932 as it reads.
        WithHeader("raw@example.jp", "\xe4\xbc\x9a\xe8\xad\xb0", kDate),
        WithHeader("raw@example.jp", "\x89\xef\x8b\x63", kDate,
                   {"Content-Type: text/plain; charset=shift_jis\r\n"}),
        // A charset named but never needed: ASCII stays ASCII.
        WithHeader("A.B <AB@Example.JP>", "ＡＢＣ full width", kDate,
                   {"Content-Type: text/plain; charset=koi8-r\r\n"}),
        WithHeader("", "", "not a date"),
        WithHeader("x@example.jp", "tab\there", "Sun, 31 Dec 2023 23:00:00 -0500"),
    };
    CRowTextWorker worker;
    std::vector<CRowTextWorker::Fields> given;
    for (size_t i = 0; i < mails.size(); ++i) {
        given.push_back(
            CRowTextWorker::FieldsOf(static_cast<int>(i), *mailrecords::MakeRecord(1, mails[i])));
    }
    worker.Give(std::move(given));
    const std::vector<CRowTextWorker::Made> made = TakeAll(worker);
    QCOMPARE(made.size(), mails.size());
    std::vector<bool> seen(mails.size(), false);
    for (const CRowTextWorker::Made& row : made) {
        QVERIFY(row.row >= 0 && row.row < static_cast<int>(mails.size()));
        QVERIFY(!seen[row.row]);
        seen[row.row] = true;
        const auto record = mailrecords::MakeRecord(1, mails[row.row]);
        const QString sender = QString::fromStdString(SenderCell(*record));
        const QString subject = QString::fromStdString(SubjectCell(*record));
        const QByteArray name = QByteArray::number(row.row);
        QVERIFY2(row.sender == sender, name);
        QVERIFY2(row.subject == subject, name);
        QVERIFY2(row.senderFolded == CMailSortFilter::Folded(sender), name);
        QVERIFY2(row.subjectFolded == CMailSortFilter::Folded(subject), name);
        QVERIFY2(row.date == ParseMailDate(record->m_strDate), name);
        QVERIFY2(row.senderAddress == SenderAddress(record->m_strFrom), name);
    }
    // The charset was read where it mattered: the GB2312 subject decoded.
    QCOMPARE(made.size(), seen.size());
    for (const CRowTextWorker::Made& row : made) {
        if (row.row == 2) QCOMPARE(row.subject, QString::fromUtf8("你好"));
        if (row.row == 5) QCOMPARE(row.subjectFolded, QStringLiteral("abc full width"));
    }
}

void RowTextWorkerTest::restartDropsTheRowsGivenBefore() {
    CRowTextWorker worker;
    // Enough rows that the restart comes while the thread is at them.
    std::vector<CRowTextWorker::Fields> before;
    for (int row = 0; row < 20000; ++row) {
        before.push_back(CRowTextWorker::FieldsOf(
            row, *mailrecords::MakeRecord(row + 1, WithHeader("old@example.jp",
                                                              mailrecords::kLongSubject,
                                                              "Mon, 1 Jan 2024 09:00:00 +0900"))));
    }
    worker.Give(std::move(before));
    QTest::qWait(5);
    worker.Restart();
    std::vector<CRowTextWorker::Fields> after;
    for (int row = 0; row < 3; ++row) {
        after.push_back(CRowTextWorker::FieldsOf(
            row, *mailrecords::MakeRecord(row + 1, WithHeader("new@example.jp", "new", "x"))));
    }
    worker.Give(std::move(after));
    const std::vector<CRowTextWorker::Made> made = TakeAll(worker);
    QCOMPARE(made.size(), size_t{3});
    for (const CRowTextWorker::Made& row : made) {
        QCOMPARE(row.sender, QStringLiteral("new@example.jp"));
        QCOMPARE(row.subject, QStringLiteral("new"));
    }
    QCOMPARE(worker.Outstanding(), 0);
}

SPOOLIX_QTEST(RowTextWorkerTest);
#include "RowTextWorkerTest.moc"
