// The message list: its rows, delete marks, commands and hints.

#include <QAction>
#include <QHeaderView>
#include <QTest>
#include <string>
#include <vector>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "fw/Text.h"
#include "mail/CodePage.h"
#include "mailbox/DeletionSummary.h"
#include "support/FakePop3Server.h"
#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"
#include "ui/QtText.h"

using mailrecords::Mail;

namespace {

// The macro puts a state image index into the bits that LVIS_STATEIMAGEMASK selects, so these
// values compare directly with GetItemState under that mask: image 1 is a row without a delete
// mark, image 2 a row with one.
constexpr unsigned kUnmarked = INDEXTOSTATEIMAGEMASK(1);
constexpr unsigned kMarked = INDEXTOSTATEIMAGEMASK(2);

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Subjects count from 1 while rows count from 0, so row 2 shows "mail 3". The other fields keep
// the defaults of Mail.
std::vector<Mail> PlainMails(int count) {
    std::vector<Mail> mails(count);
    for (int i = 0; i < count; ++i) mails[i].subject = "mail " + std::to_string(i + 1);
    return mails;
}

// Asks through the command router's update step instead of a member of the list, so the enable
// rule is tested together with its routing.
bool DeleteEnabled(CSpoolixView& list) {
    return CCommandRouter::Update({&list}, ID_EDIT_DELETE_MARKED).m_bEnabled;
}

// The number goes into the Message-ID, sender, subject and seconds, so each message can be told
// apart on the server and in the list. The seconds are "0" plus n, which keeps the date well
// formed for n from 1 to 9 only.
std::string Message(int n) {
    return "Message-ID: <" + std::to_string(n) + "@example.jp>\r\nFrom: sender" +
           std::to_string(n) + "@example.jp\r\nTo: alice@example.jp\r\nSubject: mail " +
           std::to_string(n) + "\r\nDate: Mon, 1 Jan 2024 09:00:0" + std::to_string(n) +
           " +0900\r\n\r\nbody of " + std::to_string(n) + "\r\n";
}

}  // namespace

// Qt Test runs the private slots one after another. Each builds its own Panes, so marks, selection
// and recorded hints do not carry over from one test to the next.
class SpoolixViewTest : public QObject {
    Q_OBJECT

private slots:
    void columnsAndRowTexts();
    void numberColumnWidens();
    void emptyEntriesGetNoRow();
    void markByDoubleClick();
    void toggleCommandOverMixedSelection();
    void spaceTogglesOnceThroughTheWindow();
    void countAndUpdateRule();
    void rebuildMakesTheFirstRowCurrentAndShowsIt();
    void togglingAnotherRowMovesNeitherCurrentRowNorPreview();
    void clickAnnouncesTheRowOnce();
    void hintMinusOneKeepsRowsAndMarks();
    void headerClickKeepsTextsSelectionAndMarks();
    void deleteMarkedDeletesOnlyMarkedRows();
    void deleteMarkedWithoutSelectionAsksAndOnCancelKeepsAll();
};

void SpoolixViewTest::columnsAndRowTexts() {
    Panes p;
    std::vector<Mail> mails(4);
    // The four sizes sit on the edges of rounding up to whole kilobytes: 0 stays 0KB, 1 and 1024
    // both give 1KB, and 1025 gives 2KB.
    mails[0].size = 0;
    mails[0].read = true;
    // The sender comes in two header forms, a name before an address in angle brackets and an
    // address followed by a name in parentheses. Both must come out as name, two spaces, then the
    // address in angle brackets.
    mails[0].from = std::string(mailrecords::kYamadaTaro) + " <taro@example.jp>";
    mails[0].subject = mailrecords::kMeetingPapers;
    mails[0].date = "Mon, 1 Jan 2024 09:00:00 +0900";
    mails[1].size = 1;
    mails[1].from = "hanako@example.jp (" + std::string(mailrecords::kSuzukiHanako) + ")";
    mails[1].subject = "plain subject";
    mails[2].size = 1024;
    // A date that cannot be read as one is shown as sent, except that the tab becomes a space.
    mails[2].date = "whatever the server\tsent";
    mails[3].size = 1025;
    p.Load(mails);

    // The other tests address columns by their index in this order: 0 is the number, 2 the size, 3
    // the delete mark and 6 the subject.
    const char* headers[] = {"番号", "状態", "容量", "削除", "日時", "発信人", "題名"};
    const int widths[] = {50, 60, 60, 40, 100, 100, 500};
    QCOMPARE(p.list->GetColumnCount(), 7);
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(p.list->model()->headerData(c, Qt::Horizontal).toString(), U(headers[c]));
        QCOMPARE(p.list->header()->sectionSize(c), widths[c]);
    }

    const std::vector<std::vector<QString>> rows = {
        {"  1", U("受信済"), "    0KB", "----", "Mon, 1 Jan 2024 09:00:00 +0900",
         U("山田太郎  <taro@example.jp>"), U("会議の資料について")},
        {"  2", "------", "    1KB", "----", "Mon, 1 Jan 2024 09:00:00 +0900",
         U("鈴木花子  <hanako@example.jp>"), "plain subject"},
        {"  3", "------", "    1KB", "----", "whatever the server sent", "someone@example.jp",
         "hello"},
        {"  4", "------", "    2KB", "----", "Mon, 1 Jan 2024 09:00:00 +0900", "someone@example.jp",
         "hello"},
    };
    QCOMPARE(p.list->GetItemCount(), 4);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 7; ++c) {
            // A plain QCOMPARE would not say which cell of the loop failed, so the message names
            // the row, the column and the text found.
            QVERIFY2(p.list->GetItemText(r, c) == rows[r][c],
                     qPrintable(QStringLiteral("row %1 column %2: '%3'")
                                    .arg(r)
                                    .arg(c)
                                    .arg(p.list->GetItemText(r, c))));
        }
        QCOMPARE(p.list->GetItemState(r, LVIS_STATEIMAGEMASK), kUnmarked);
    }
    QCOMPARE(p.list->GetMarkedCount(), 0);
    // Loading alone makes the first row current, without a click.
    QCOMPARE(p.list->GetCurrentRow(), 0);
}

// Padding sets a least width and never cuts: numbers are filled to three characters, as in "  1"
// and " 99", but row 999 shows all of "1000". In the size column 1024 * 1024 * 1024 octets divide
// to 1048576KB, which likewise comes out in full.
void SpoolixViewTest::numberColumnWidens() {
    Panes p;
    std::vector<Mail> mails(1000);
    mails[999].size = 1024 * 1024 * 1024;  // a six-digit kilobyte count
    p.Load(mails);
    QCOMPARE(p.list->GetItemCount(), 1000);
    QCOMPARE(p.list->GetItemText(0, 0), QStringLiteral("  1"));
    QCOMPARE(p.list->GetItemText(98, 0), QStringLiteral(" 99"));
    QCOMPARE(p.list->GetItemText(999, 0), QStringLiteral("1000"));
    QCOMPARE(p.list->GetItemText(999, 2), QStringLiteral("1048576KB"));
}

void SpoolixViewTest::emptyEntriesGetNoRow() {
    // An interrupted listing: three records, then two empty entries.
    Panes p;
    mailrecords::FillTable(p.doc, PlainMails(3));
    // Growing the array adds entries 3 and 4 without a record behind them. The list has to skip
    // them, so a row count of 3 is right although the array holds 5.
    p.doc.m_MailArray.SetSize(5);
    p.doc.UpdateAllViews(nullptr, 0);
    QCOMPARE(p.list->GetItemCount(), 3);
    QCOMPARE(p.list->GetItemText(2, 6), QStringLiteral("mail 3"));

    // An empty table must also leave the delete command disabled, since no mark can exist.
    p.Load({});
    QCOMPARE(p.list->GetItemCount(), 0);
    QVERIFY(!DeleteEnabled(*p.list));
}

void SpoolixViewTest::markByDoubleClick() {
    Panes p;
    p.Load(PlainMails(5));
    // The double click also makes the row current, so the preview follows to message 3, which is
    // row 2 counted from 1.
    p.DoubleClick(2);
    QCOMPARE(p.list->GetItemState(2, LVIS_STATEIMAGEMASK), kMarked);
    QCOMPARE(p.list->GetItemText(2, 3), U("削除"));
    QCOMPARE(p.list->GetMarkedCount(), 1);
    QCOMPARE(p.list->GetCurrentRow(), 2);
    QCOMPARE(p.preview->GetShownMail(), 3);

    p.DoubleClick(2);
    QCOMPARE(p.list->GetItemState(2, LVIS_STATEIMAGEMASK), kUnmarked);
    QCOMPARE(p.list->GetItemText(2, 3), QStringLiteral("----"));
    QCOMPARE(p.list->GetMarkedCount(), 0);

    // Below the last row: nothing.
    const QRect last = p.list->visualRect(p.list->model()->index(4, 0));
    // The point lies 30 pixels under the last row, where the viewport has no item. The click must
    // not fall back to the last or the current row.
    QTest::mouseDClick(p.list->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(100, last.bottom() + 30));
    QCOMPARE(p.list->GetMarkedCount(), 0);
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(p.list->GetItemState(row, LVIS_STATEIMAGEMASK), kUnmarked);
    }
}

void SpoolixViewTest::toggleCommandOverMixedSelection() {
    Panes p;
    p.Load(PlainMails(5));
    p.list->ToggleRowMark(1);
    // The plain click sets the anchor at row 1 and the shift click extends the selection from
    // there to row 3.
    p.Click(1);
    p.Click(3, Qt::ShiftModifier);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{1, 2, 3}));

    // Each selected row is flipped by itself; they are not all set to one state. Row 1 was marked
    // and loses its mark, rows 2 and 3 gain one, so the count goes from 1 to 2.
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_TOGGLE_MARK));
    const unsigned expected[] = {kUnmarked, kUnmarked, kMarked, kMarked, kUnmarked};
    const char* marks[] = {"----", "----", "削除", "削除", "----"};
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(p.list->GetItemState(row, LVIS_STATEIMAGEMASK), expected[row]);
        QCOMPARE(p.list->GetItemText(row, 3), U(marks[row]));
    }
    QCOMPARE(p.list->GetMarkedCount(), 2);

    // With no row selected and none focused the command changes nothing.
    p.list->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    p.list->OnToggleMark();
    QCOMPARE(p.list->GetMarkedCount(), 2);
    QCOMPARE(p.list->GetItemState(2, LVIS_STATEIMAGEMASK), kMarked);
}

void SpoolixViewTest::spaceTogglesOnceThroughTheWindow() {
    // The main window maps Space to the toggle command.
    Panes p;
    p.Load(PlainMails(3));
    // Declared after the panes, so the action is destroyed before its parent window. In the other
    // order the window would delete an object that lives on the stack.
    QAction toggle(&p.window);
    toggle.setShortcut(QKeySequence(Qt::Key_Space));
    p.window.addAction(&toggle);
    QObject::connect(&toggle, &QAction::triggered,
                     [&] { CCommandRouter::Dispatch({p.list}, ID_EDIT_TOGGLE_MARK); });
    p.Click(1);
    QTest::keyClick(p.list->viewport(), Qt::Key_Space);
    // Both the window's action and the list itself could react to the key. Two toggles would leave
    // the row unmarked with a count of 0, and the item view's own use of Space could change the
    // selection, so all three are checked.
    QCOMPARE(p.list->GetItemState(1, LVIS_STATEIMAGEMASK), kMarked);
    QCOMPARE(p.list->GetMarkedCount(), 1);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{1}));
}

void SpoolixViewTest::countAndUpdateRule() {
    Panes p;
    p.Load(PlainMails(4));
    QVERIFY(!DeleteEnabled(*p.list));
    p.list->ToggleRowMark(0);
    p.list->ToggleRowMark(3);
    // The second toggle of row 0 takes its mark back, so the count must go down again and only row
    // 3 remains.
    p.list->ToggleRowMark(0);
    QCOMPARE(p.list->GetMarkedCount(), 1);
    QVERIFY(DeleteEnabled(*p.list));
    // The marks are the document's: a rebuild shows them as they are.
    QVERIFY(p.doc.IsMarked(3));
    p.doc.UpdateAllViews(nullptr, 0);
    QCOMPARE(p.list->GetMarkedCount(), 1);
    QVERIFY(DeleteEnabled(*p.list));
    QCOMPARE(p.list->GetItemState(3, LVIS_STATEIMAGEMASK), kMarked);
    QCOMPARE(p.list->GetItemText(3, 3), U("削除"));
    // This changes the document alone; the row, the count and the delete command follow with the
    // rebuild on the next line.
    p.doc.SetMark(3, false);
    p.doc.UpdateAllViews(nullptr, 0);
    QCOMPARE(p.list->GetMarkedCount(), 0);
    QVERIFY(!DeleteEnabled(*p.list));
    QCOMPARE(p.list->GetItemState(3, LVIS_STATEIMAGEMASK), kUnmarked);
}

// Hint 0 asks the views for a rebuild, and a positive hint n says that message n, shown in row n -
// 1, became current. The expected 0 then 1 therefore means a rebuild followed by row 0.
void SpoolixViewTest::rebuildMakesTheFirstRowCurrentAndShowsIt() {
    Panes p;
    p.Load(PlainMails(3));
    // Starting from row 1 makes the rebuild visible: current row and preview both have to move
    // back to the first message.
    p.Click(1);
    QCOMPARE(p.preview->GetShownMail(), 2);
    p.recorder.hints.clear();
    p.ui.statusTexts.clear();

    p.doc.UpdateAllViews(nullptr, 0);
    // Filling the rows announced nothing; the new current row is announced
    // after every view was told of the rebuild, so the preview shows it.
    QCOMPARE(p.recorder.hints, (std::vector<long>{0, 1}));
    QCOMPARE(p.preview->GetShownMail(), 1);
    // The text is checked as well as the number, since the number alone would not show that the
    // pane was filled again.
    QVERIFY(p.preview->GetText().contains(QStringLiteral("Subject: mail 1")));
    QCOMPARE(p.list->GetCurrentRow(), 0);
    QCOMPARE(p.list->GetNextItem(-1, LVNI_FOCUSED), 0);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{0}));
    QVERIFY2(p.ui.statusTexts.empty(), "the status line is the document's after a pass");

    // The next press on another row announces it.
    p.Click(2);
    QCOMPARE(p.preview->GetShownMail(), 3);

    // An empty table: no current row, nothing announced.
    p.recorder.hints.clear();
    p.Load({});
    // No current row is -1 because rows count from 0; no shown message is 0 because messages count
    // from 1.
    QCOMPARE(p.list->GetCurrentRow(), -1);
    QCOMPARE(p.preview->GetShownMail(), 0);
}

void SpoolixViewTest::togglingAnotherRowMovesNeitherCurrentRowNorPreview() {
    Panes p;
    p.Load(PlainMails(4));
    p.Click(0);
    QCOMPARE(p.preview->GetShownMail(), 1);
    p.recorder.hints.clear();
    // Marking works on the row passed in, not on the current one. If it announced row 2, the
    // preview would leave message 1.
    p.list->ToggleRowMark(2);
    QVERIFY(p.list->IsMarked(2));
    QCOMPARE(p.list->GetCurrentRow(), 0);
    QVERIFY(p.recorder.hints.empty());
    QCOMPARE(p.preview->GetShownMail(), 1);
}

void SpoolixViewTest::clickAnnouncesTheRowOnce() {
    Panes p;
    p.Load(PlainMails(4));
    p.Click(1);
    // Comparing the whole vector also catches a second announcement of the same row from one
    // click.
    QCOMPARE(p.recorder.hints, (std::vector<long>{2}));
    p.recorder.hints.clear();
    p.Click(3);
    QCOMPARE(p.recorder.hints, (std::vector<long>{4}));
    QCOMPARE(p.ui.statusTexts.back(), Sjis("ﾀﾞﾌﾞﾙｸﾘｯｸまたは[ｽﾍﾟｰｽ]ｷｰで削除ﾏｰｸの設定/解除"));
    p.recorder.hints.clear();
    // Moving by keyboard announces the row just as a click does: from row 3 up to row 2, which is
    // hint 3.
    QTest::keyClick(p.list->viewport(), Qt::Key_Up);
    QCOMPARE(p.recorder.hints, (std::vector<long>{3}));
    QCOMPARE(p.preview->GetShownMail(), 3);
}

void SpoolixViewTest::hintMinusOneKeepsRowsAndMarks() {
    Panes p;
    p.Load(PlainMails(3));
    p.Click(2);
    p.list->ToggleRowMark(1);
    p.doc.m_bShowBody = true;
    // Hint -1 tells the views that only the way of showing changed. The current row proves that no
    // rebuild took place, since a rebuild would go back to row 0; the marks would survive either
    // way because the document holds them.
    p.doc.UpdateAllViews(nullptr, -1);
    QCOMPARE(p.list->GetItemCount(), 3);
    QCOMPARE(p.list->GetMarkedCount(), 1);
    QCOMPARE(p.list->GetItemState(1, LVIS_STATEIMAGEMASK), kMarked);
    QCOMPARE(p.list->GetItemText(1, 3), U("削除"));
    QCOMPARE(p.list->GetCurrentRow(), 2);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{2}));
}

void SpoolixViewTest::headerClickKeepsTextsSelectionAndMarks() {
    Panes p;
    p.Load(PlainMails(3));
    p.Click(1);
    p.list->ToggleRowMark(2);
    QHeaderView* header = p.list->header();
    // The first and the last column are clicked, 10 pixels inside the section to stay off the
    // resize handle at its edge. The clicks must not reorder the rows, so the subjects still read
    // mail 1 to mail 3.
    for (int column : {0, 6}) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(header->sectionViewportPosition(column) + 10, header->height() / 2));
    }
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(p.list->GetItemText(row, 6), QStringLiteral("mail %1").arg(row + 1));
    }
    QCOMPARE(p.SelectedRows(), (std::vector<int>{1}));
    QCOMPARE(p.list->GetMarkedCount(), 1);
}

void SpoolixViewTest::deleteMarkedDeletesOnlyMarkedRows() {
    FakePop3Server server;
    server.UseMailbox({Message(1), Message(2), Message(3), Message(4)});
    Panes p;
    p.ConnectTo(server);
    QCOMPARE(p.list->GetItemCount(), 4);

    p.DoubleClick(0);
    p.DoubleClick(2);
    p.Click(3);  // the selection need not hold a marked row
    // Read before the command runs, because afterwards the table is rebuilt with two entries and
    // these indexes no longer mean the same messages.
    const int32_t octets = p.doc.GetMail(0)->m_nSize + p.doc.GetMail(2)->m_nSize;
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_DELETE_MARKED));

    QVERIFY(p.ui.boxes.empty());
    QCOMPARE(p.ui.confirmations.size(), size_t{1});
    QCOMPARE(p.ui.confirmations[0].m_strWarning,
             Sjis("削除されたメールは二度と復活できません!!\nメールを削除しますか?"));
    QCOMPARE(SjisToUtf8(p.ui.confirmations[0].m_strSummary),
             "2 通 (合計 " + OctetsText(octets) + ") のメールを削除します");
    QVERIFY(!p.ui.confirmations[0].m_bKeepCopies);
    server.Stop();
    // Listing, deletion, and the check after QUIT that the server has ids for.
    QCOMPARE(server.ConnectionCount(), 3);
    // Connections count from 0, so 1 is the deletion, after the listing. Rows 0 and 2 are messages
    // 1 and 3 on the server, and the higher number is sent first.
    QCOMPARE(DeleCommands(server.Received(1)),
             (std::vector<std::string>{"DELE 3\r\n", "DELE 1\r\n"}));
    QCOMPARE(server.Messages(), (FakePop3Server::Lines{Message(2), Message(4)}));

    // The pass ended with a rebuild from what is left.
    QCOMPARE(p.list->GetItemCount(), 2);
    QCOMPARE(p.list->GetItemText(0, 6), QStringLiteral("mail 2"));
    QCOMPARE(p.list->GetItemText(1, 6), QStringLiteral("mail 4"));
    QCOMPARE(p.list->GetMarkedCount(), 0);
    // Message 4 was current, and is current again, shown in the preview.
    QCOMPARE(p.list->GetCurrentRow(), 1);
    // Message 4 moved from row 3 to row 1, so its number in the new table is 2 while its text
    // still says mail 4.
    QCOMPARE(p.preview->GetShownMail(), 2);
    QVERIFY(p.preview->GetText().contains(QStringLiteral("Subject: mail 4")));
}

void SpoolixViewTest::deleteMarkedWithoutSelectionAsksAndOnCancelKeepsAll() {
    FakePop3Server server;
    server.UseMailbox({Message(1), Message(2), Message(3)});
    Panes p;
    p.ConnectTo(server);
    p.list->ToggleRowMark(1);
    // Row -1 stands for every row. The mask leaves out the focus bit, so only the selection is
    // cleared.
    p.list->SetItemState(-1, 0, LVIS_SELECTED);
    QVERIFY(DeleteEnabled(*p.list));

    // Marked but nothing selected: the question all the same. Cancelled:
    // nothing changes.
    p.ui.confirmAnswers = {std::nullopt};
    // The empty optional queued above is the answer of a cancelled question.
    p.list->OnDeleteMarked();
    QCOMPARE(p.ui.confirmations.size(), size_t{1});
    QCOMPARE(p.ui.confirmations[0].m_strWarning,
             Sjis("削除されたメールは二度と復活できません!!\nメールを削除しますか?"));
    server.Stop();
    // The single connection is the listing: the question comes before any connection for deleting,
    // so cancelling never reaches the server.
    QCOMPARE(server.ConnectionCount(), 1);
    QVERIFY(DeleCommands(server.Received()).empty());
    QCOMPARE(p.list->GetItemCount(), 3);
    QCOMPARE(p.list->GetMarkedCount(), 1);
    QCOMPARE(p.list->GetItemState(1, LVIS_STATEIMAGEMASK), kMarked);
    QVERIFY(p.doc.GetMail(1)->m_bDelete);  // the document holds the mark the row shows
}

SPOOLIX_QTEST(SpoolixViewTest);
#include "SpoolixViewTest.moc"
