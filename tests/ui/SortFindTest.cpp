// Sorting the message list by its columns and finding rows by text: marks,
// selection, the preview and the deletion stay with the messages.

#include <QHeaderView>
#include <algorithm>
#include <QTest>
#include <string>
#include <vector>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "mail/FindFold.h"
#include "ui/MailSortFilter.h"
#include "support/FakePop3Server.h"
#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"

using mailrecords::Mail;

namespace {

// A raw header value holding text (UTF-8) as an encoded word.
std::string Word(const char* utf8) {
    return "=?UTF-8?B?" + QByteArray(utf8).toBase64().toStdString() + "?=";
}

// The rows in the order they are shown.
std::vector<int> Shown(const CSpoolixView& list) {
    std::vector<int> rows;
    for (int position = 0; position < list.GetShownCount(); ++position) {
        rows.push_back(list.RowAtPosition(position));
    }
    return rows;
}

void ClickHeader(CSpoolixView& list, int column) {
    QHeaderView* header = list.header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
}

std::vector<Mail> SortMails() {
    std::vector<Mail> mails(5);
    const struct {
        int32_t size;
        bool read;
        const char* date;
        const char* from;
        const char* subject;
    } rows[] = {
        {3000, true, "Tue, 2 Jan 2024 09:00:00 +0900", "b@x.jp", "Charlie"},
        {100, false, "some day", "a@x.jp", "alpha"},
        {50000, true, "Mon, 1 Jan 2024 10:00:00 +0900", "C@x.jp", "Bravo"},
        {1000, false, "Mon, 1 Jan 2024 09:00:00 +0000", "d@x.jp", "delta"},
        {2000, false, "Sun, 31 Dec 2023 23:00:00 +0900", "e@x.jp", "echo"},
    };
    for (int i = 0; i < 5; ++i) {
        mails[i].size = rows[i].size;
        mails[i].read = rows[i].read;
        mails[i].date = rows[i].date;
        mails[i].from = rows[i].from;
        mails[i].subject = rows[i].subject;
    }
    return mails;
}

}  // namespace

class SortFindTest : public QObject {
    Q_OBJECT

private slots:
    void headerClicksSortEachColumnBothWays_data();
    void headerClicksSortEachColumnBothWays();
    void marksSelectionAndPreviewFollowTheMessages();
    void rebuildStartsInNumberOrder();
    void findFoldsCaseAndWidth_data();
    void findFoldsCaseAndWidth();
    void findNeverTouchesHiddenRows();
    void listFoldsAsTheCommandLineDoes();
    void deletionAfterSortingAndFindingDeletesExactlyTheMarked();
    void deletionCarriesWhatWasMadeToTheRowsThatStay();
};

// Sorting and finding compare what the list makes of each row: at once when
// asked before anything was made, or what the worker thread made of the
// rows beforehand. Both give the same rows.
void PathRows() {
    QTest::addColumn<bool>("prepared");
    QTest::newRow("made when asked") << false;
    QTest::newRow("made beforehand by the worker") << true;
}

void WaitUntilPreparedIf(bool prepared, const CSpoolixView& list) {
    if (prepared) QTRY_VERIFY(!list.HasRowsToPrepare());
}

void SortFindTest::headerClicksSortEachColumnBothWays_data() { PathRows(); }

void SortFindTest::headerClicksSortEachColumnBothWays() {
    QFETCH(bool, prepared);
    Panes p;
    p.Load(SortMails());
    WaitUntilPreparedIf(prepared, *p.list);
    p.list->ToggleRowMark(1);
    p.list->ToggleRowMark(3);
    const struct {
        int column;
        std::vector<int> ascending;
        std::vector<int> descending;
    } cases[] = {
        {0, {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}},
        {1, {1, 3, 4, 0, 2}, {0, 2, 1, 3, 4}},  // unread first, then read
        {2, {1, 3, 4, 0, 2}, {2, 0, 4, 3, 1}},  // bytes, not the text
        {3, {0, 2, 4, 1, 3}, {1, 3, 0, 2, 4}},  // unmarked first
        {4, {4, 2, 3, 0, 1}, {0, 3, 2, 4, 1}},  // time zones count; no date last
        {5, {1, 0, 2, 3, 4}, {4, 3, 2, 0, 1}},  // case alike
        {6, {1, 2, 0, 3, 4}, {4, 3, 0, 2, 1}},
    };
    for (const auto& c : cases) {
        ClickHeader(*p.list, c.column);
        QCOMPARE(Shown(*p.list), c.ascending);
        QCOMPARE(p.list->header()->sortIndicatorSection(), c.column);
        QCOMPARE(p.list->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        ClickHeader(*p.list, c.column);
        QCOMPARE(Shown(*p.list), c.descending);
        QCOMPARE(p.list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }
    // Sorting changes no row's texts or marks.
    QCOMPARE(p.list->GetItemText(2, 6), QStringLiteral("Bravo"));
    QCOMPARE(p.list->GetMarkedCount(), 2);
}

void SortFindTest::marksSelectionAndPreviewFollowTheMessages() {
    Panes p;
    p.Load(SortMails());
    p.DoubleClick(1);  // marks alpha
    p.Click(2);        // Bravo current and selected
    QCOMPARE(p.preview->GetShownMail(), 3);
    p.recorder.hints.clear();

    p.list->SortBy(2, Qt::DescendingOrder);  // Bravo (50000 bytes) on top
    QCOMPARE(p.list->RowAtPosition(0), 2);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{2}));
    QCOMPARE(p.list->GetNextItem(-1, LVNI_FOCUSED), 2);
    QVERIFY(p.list->IsMarked(1));
    QVERIFY2(p.recorder.hints.empty(), "sorting announces nothing");
    QCOMPARE(p.preview->GetShownMail(), 3);

    // Toggle, double click and the preview act on the message in the row.
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_TOGGLE_MARK));
    QVERIFY(p.list->IsMarked(2));
    const QPoint top = p.list->GetItemRect(p.list->RowAtPosition(1), 4).center();  // Charlie
    QTest::mouseDClick(p.list->viewport(), Qt::LeftButton, Qt::NoModifier, top);
    QVERIFY(p.list->IsMarked(0));
    QCOMPARE(p.list->GetItemText(0, 3), QString::fromUtf8("削除"));
    QCOMPARE(p.preview->GetShownMail(), 1);
    QVERIFY(p.preview->GetText().contains(QStringLiteral("Subject: Charlie")));
    QTest::keyClick(p.list->viewport(), Qt::Key_Down);  // the next row shown: echo (2000)
    QCOMPARE(p.preview->GetShownMail(), 5);
    QCOMPARE(p.list->GetMarkedCount(), 3);
}

void SortFindTest::rebuildStartsInNumberOrder() {
    Panes p;
    p.Load(SortMails());
    p.list->SortBy(6, Qt::AscendingOrder);
    p.doc.UpdateAllViews(nullptr, 0);
    QCOMPARE(Shown(*p.list), (std::vector<int>{0, 1, 2, 3, 4}));
    QCOMPARE(p.list->SortColumn(), -1);
    QCOMPARE(p.list->header()->sortIndicatorSection(), -1);
}

void SortFindTest::findFoldsCaseAndWidth_data() { PathRows(); }

void SortFindTest::findFoldsCaseAndWidth() {
    QFETCH(bool, prepared);
    Panes p;
    std::vector<Mail> mails(6);
    mails[0].subject = Word("ＡＢＣ会議のお知らせ");  // full-width Latin
    mails[1].subject = "abc meeting";
    mails[2].subject = Word("ｶﾀｶﾅの件名");  // half-width kana
    mails[3].subject = Word("カタカナの予定");
    mails[4].subject = Word("ガイドブック");
    mails[5].subject = "other";
    mails[5].from = "Abc Sender <abc@example.jp>";
    p.Load(mails);
    WaitUntilPreparedIf(prepared, *p.list);
    const struct {
        const char* text;
        std::vector<int> rows;
    } cases[] = {
        {"abc", {0, 1, 5}},   {"ＡＢＣ", {0, 1, 5}}, {"AbC", {0, 1, 5}},
        {"カタカナ", {2, 3}}, {"ｶﾀｶﾅ", {2, 3}},      {"ｶﾞｲﾄﾞ", {4}},
        {"abc@example", {5}}, {"nothing", {}},       {"", {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        p.list->SetFindText(QString::fromUtf8(c.text));
        QVERIFY2(Shown(*p.list) == c.rows, c.text);
        QCOMPARE(p.list->GetItemCount(), 6);
    }
}

// The list folds UTF-16 text, the command line UTF-8: the same text folds
// to the same in both, ASCII (which neither hands to ICU) as well as the rest.
void SortFindTest::listFoldsAsTheCommandLineDoes() {
    for (const char* text : {"Plain ASCII 123 [@]~", "MiXeD Case", "ＡＢＣ１２３", "ｶﾞｲﾄﾞ",
                             "Straße ΣΑΣ", "", "a\tb", "Ünïcödé and ASCII"}) {
        const QString folded = CMailSortFilter::Folded(QString::fromUtf8(text));
        QCOMPARE(folded, QString::fromStdString(FoldForFind(std::string_view(text))));
    }
}

void SortFindTest::findNeverTouchesHiddenRows() {
    Panes p;
    std::vector<Mail> mails(4);
    mails[0].subject = "spam offer";
    mails[1].subject = "invoice";
    mails[2].subject = "spam again";
    mails[3].subject = "minutes";
    p.Load(mails);
    p.list->ToggleRowMark(1);  // a marked row that will be hidden
    p.list->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);

    p.list->SetFindText(QStringLiteral("spam"));
    QCOMPARE(Shown(*p.list), (std::vector<int>{0, 2}));
    QCOMPARE(p.SelectedRows(), (std::vector<int>{0, 2}));  // hidden rows are not selected
    p.list->OnToggleMark();
    p.list->SetFindText(QString());
    QCOMPARE(p.list->GetMarkedCount(), 3);
    QVERIFY(p.list->IsMarked(0) && p.list->IsMarked(1) && p.list->IsMarked(2));
    QVERIFY(!p.list->IsMarked(3));
}

void SortFindTest::deletionAfterSortingAndFindingDeletesExactlyTheMarked() {
    auto message = [](int n, const char* subject) {
        return "Message-ID: <" + std::to_string(n) + "@example.jp>\r\nFrom: s@example.jp\r\n" +
               "Subject: " + subject + "\r\nDate: Mon, 1 Jan 2024 09:00:00 +0900\r\n\r\nbody\r\n";
    };
    FakePop3Server server;
    server.UseMailbox({message(1, "delta"), message(2, "alpha"), message(3, "echo"),
                       message(4, "bravo"), message(5, "charlie")});
    Panes p;
    p.ConnectTo(server);
    QCOMPARE(p.list->GetItemCount(), 5);

    p.list->SortBy(6, Qt::AscendingOrder);  // alpha bravo charlie delta echo
    // Marks set by position in the sorted list: alpha and charlie.
    for (int position : {0, 2}) {
        QTest::mouseDClick(p.list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           p.list->GetItemRect(p.list->RowAtPosition(position), 4).center());
    }
    p.list->SetFindText(QStringLiteral("c"));  // hides alpha, which stays marked
    QCOMPARE(Shown(*p.list), (std::vector<int>{4, 2}));
    p.Click(2);
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_DELETE_MARKED));
    server.Stop();
    QCOMPARE(DeleCommands(server.Received(1)),
             (std::vector<std::string>{"DELE 5\r\n", "DELE 2\r\n"}));
    QCOMPARE(p.list->GetItemCount(), 3);
    QCOMPARE(p.list->GetMarkedCount(), 0);
    QCOMPARE(p.list->FindText(), QStringLiteral("c"));  // the find text stays
    // The rows left are delta, echo, bravo, with what sorting and finding
    // compare carried over to their new places.
    QCOMPARE(Shown(*p.list), (std::vector<int>{1}));  // echo
    p.list->SetFindText(QString());
    p.list->SortBy(6, Qt::AscendingOrder);
    QCOMPARE(Shown(*p.list), (std::vector<int>{2, 0, 1}));  // bravo delta echo
    const QString subjects[] = {QStringLiteral("delta"), QStringLiteral("echo"),
                                QStringLiteral("bravo")};
    for (int row = 0; row < 3; ++row) QCOMPARE(p.list->GetItemText(row, 6), subjects[row]);
}

// A deletion takes rows out from between others: what was made for the
// rows that stay (their texts, dates, addresses) moves with them, and a
// sort, a find or marking a sender after it acts on the messages now in
// each row.
void SortFindTest::deletionCarriesWhatWasMadeToTheRowsThatStay() {
    auto message = [](int n, const char* from, const char* subject, int day) {
        return "Message-ID: <" + std::to_string(n) + "@example.jp>\r\nFrom: " + from +
               "\r\nSubject: " + subject + "\r\nDate: Mon, " + std::to_string(day) +
               " Jan 2024 09:00:00 +0900\r\n\r\nbody\r\n";
    };
    FakePop3Server server;
    server.UseMailbox({message(1, "a@x.jp", "one", 5), message(2, "b@x.jp", "two", 4),
                       message(3, "a@x.jp", "three", 3), message(4, "c@x.jp", "four", 2),
                       message(5, "b@x.jp", "five", 1)});
    Panes p;
    p.ConnectTo(server);
    QTRY_VERIFY(!p.list->HasRowsToPrepare());
    p.list->ToggleRowMark(0);
    p.list->ToggleRowMark(3);
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_DELETE_MARKED));
    server.Stop();
    std::vector<std::string> dele = DeleCommands(server.Received(1));
    std::sort(dele.begin(), dele.end());
    QCOMPARE(dele, (std::vector<std::string>{"DELE 1\r\n", "DELE 4\r\n"}));
    // Left: two (b, day 4), three (a, day 3), five (b, day 1).
    QCOMPARE(p.list->GetItemCount(), 3);
    p.list->SortBy(6, Qt::AscendingOrder);
    QCOMPARE(Shown(*p.list), (std::vector<int>{2, 1, 0}));  // five three two
    p.list->SortBy(4, Qt::AscendingOrder);
    QCOMPARE(Shown(*p.list), (std::vector<int>{2, 1, 0}));  // day 1, 3, 4
    p.list->SortBy(5, Qt::AscendingOrder);
    QCOMPARE(Shown(*p.list), (std::vector<int>{1, 0, 2}));  // a, then b in number order
    p.list->SetFindText(QStringLiteral("b@x"));
    QCOMPARE(Shown(*p.list), (std::vector<int>{0, 2}));
    p.list->SetFindText(QString());
    p.Click(2);  // five, from b
    p.list->OnMarkSameSender();
    QCOMPARE(p.list->GetMarkedCount(), 2);
    QVERIFY(p.list->IsMarked(0) && !p.list->IsMarked(1) && p.list->IsMarked(2));
}

SPOOLIX_QTEST(SortFindTest);
#include "SortFindTest.moc"
