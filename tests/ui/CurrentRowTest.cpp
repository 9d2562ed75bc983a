// The row the user is on: after every listing there is one (focused,
// selected, in the preview), the keys start from it, Space acts on what the
// user sees and moves nothing, and the deletion acts on the marks whatever
// is selected.

#include <QTest>
#include <string>
#include <vector>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "support/FakePop3Server.h"
#include "support/qt/QtTestMain.h"
#include "ui/Panes.h"

using mailrecords::Mail;

namespace {

std::vector<Mail> PlainMails(int count) {
    std::vector<Mail> mails(count);
    for (int i = 0; i < count; ++i) mails[i].subject = "mail " + std::to_string(i + 1);
    return mails;
}

std::string Message(int n, int size = 0) {
    return "Message-ID: <" + std::to_string(n) + "@example.jp>\r\nFrom: s" + std::to_string(n) +
           "@example.jp\r\nSubject: mail " + std::to_string(n) +
           "\r\nDate: Mon, 1 Jan 2024 09:00:00 +0900\r\n\r\n" + std::string(size, 'x') + "\r\n";
}

void Toggle(Panes& p) { QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_TOGGLE_MARK)); }

std::vector<int> MarkedRows(const CSpoolixView& list) {
    std::vector<int> rows;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (list.IsMarked(row)) rows.push_back(row);
    }
    return rows;
}

}  // namespace

class CurrentRowTest : public QObject {
    Q_OBJECT

private slots:
    void firstKeyAfterAListingStartsFromTheFirstRow();
    void spaceAfterCtrlNavigationMarksTheRowShown();
    void spaceOnASelectionKeepsCurrentRowAndPreview();
    void deletedCurrentMessageGivesWayToTheNext();
    void deleteKeyWithMarksAndNoSelectionDeletesExactlyTheMarked();
};

void CurrentRowTest::firstKeyAfterAListingStartsFromTheFirstRow() {
    const struct {
        const char* name;
        Qt::Key key;
        int row;  // focused afterwards; -1: further down than the first row
    } cases[] = {
        {"End", Qt::Key_End, 29},
        {"Down", Qt::Key_Down, 1},
        {"PageDown", Qt::Key_PageDown, -1},
        {"Up", Qt::Key_Up, 0},
    };
    for (const auto& c : cases) {
        Panes p;
        p.Load(PlainMails(30));
        QTest::keyClick(p.list, c.key);
        const int focused = p.list->GetNextItem(-1, LVNI_FOCUSED);
        if (c.row >= 0) {
            QVERIFY2(focused == c.row, c.name);
        } else {
            QVERIFY2(focused > 1, c.name);
        }
        QVERIFY2(p.SelectedRows() == std::vector<int>{focused}, c.name);
        QVERIFY2(p.preview->GetShownMail() == focused + 1, c.name);
    }
}

void CurrentRowTest::spaceAfterCtrlNavigationMarksTheRowShown() {
    // Ctrl with a navigation key moves the focus and the preview, not the
    // selection: Space then marks the row the user reads, never the one
    // still selected out of view.
    const struct {
        const char* name;
        Qt::Key key;
        int row;
    } cases[] = {{"Ctrl+End", Qt::Key_End, 29}, {"Ctrl+Home", Qt::Key_Home, 0}};
    for (const auto& c : cases) {
        Panes p;
        p.Load(PlainMails(30));
        p.list->SetItemState(-1, 0, LVIS_SELECTED);
        p.list->SetItemState(12, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        QTest::keyClick(p.list, c.key, Qt::ControlModifier);
        QVERIFY2(p.list->GetNextItem(-1, LVNI_FOCUSED) == c.row, c.name);
        QVERIFY2(p.SelectedRows() == std::vector<int>{12}, c.name);
        QVERIFY2(p.preview->GetShownMail() == c.row + 1, c.name);
        p.recorder.hints.clear();

        Toggle(p);
        QVERIFY2(MarkedRows(*p.list) == std::vector<int>{c.row}, c.name);
        QVERIFY2(p.SelectedRows() == std::vector<int>{c.row}, c.name);
        QVERIFY2(p.recorder.hints.empty(), c.name);
        // Space again takes the mark off the same row.
        Toggle(p);
        QVERIFY2(MarkedRows(*p.list).empty(), c.name);
    }
}

void CurrentRowTest::spaceOnASelectionKeepsCurrentRowAndPreview() {
    Panes p;
    p.Load(PlainMails(5));
    p.Click(3);
    p.Click(1, Qt::ShiftModifier);  // rows 1 to 3, the focus on row 1
    QCOMPARE(p.SelectedRows(), (std::vector<int>{1, 2, 3}));
    QCOMPARE(p.preview->GetShownMail(), 2);
    p.recorder.hints.clear();
    Toggle(p);
    QCOMPARE(MarkedRows(*p.list), (std::vector<int>{1, 2, 3}));
    QVERIFY2(p.recorder.hints.empty(), "the preview stays on the row with the focus");
    QCOMPARE(p.preview->GetShownMail(), 2);
    QCOMPARE(p.list->GetCurrentRow(), 1);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{1, 2, 3}));
    // A double click on another row marks it and makes it current.
    p.DoubleClick(4);
    QCOMPARE(p.preview->GetShownMail(), 5);
    QVERIFY(p.list->IsMarked(4));
}

void CurrentRowTest::deletedCurrentMessageGivesWayToTheNext() {
    FakePop3Server server;
    server.UseMailbox({Message(1), Message(2), Message(3), Message(4)});
    Panes p;
    p.ConnectTo(server);
    QCOMPARE(p.preview->GetShownMail(), 1);  // the listing made the first row current
    p.Click(1);
    Toggle(p);
    p.list->OnDeleteMarked();
    QCOMPARE(p.list->GetItemCount(), 3);
    // Message 3 is row 1 now: current, selected and in the preview.
    QCOMPARE(p.list->GetCurrentRow(), 1);
    QCOMPARE(p.SelectedRows(), (std::vector<int>{1}));
    QCOMPARE(p.preview->GetShownMail(), 2);
    QVERIFY(p.preview->GetText().contains(QStringLiteral("Subject: mail 3")));
}

void CurrentRowTest::deleteKeyWithMarksAndNoSelectionDeletesExactlyTheMarked() {
    // Marks set by a command, on rows that are not selected: the Delete key
    // asks and deletes exactly those.
    FakePop3Server server;
    server.UseMailbox(
        {Message(1), Message(2, 3000), Message(3), Message(4, 5000), Message(5)});
    Panes p;
    p.ConnectTo(server);
    p.ui.numberAnswers = {2};
    QVERIFY(CCommandRouter::Dispatch({p.list}, ID_EDIT_MARK_LARGE));
    QCOMPARE(MarkedRows(*p.list), (std::vector<int>{1, 3}));
    p.list->SetItemState(-1, 0, LVIS_SELECTED);
    QCOMPARE(p.list->GetSelectedCount(), 0);

    QTest::keyClick(p.list, Qt::Key_Delete);
    QCOMPARE(p.ui.confirmations.size(), size_t{1});
    server.Stop();
    QCOMPARE(DeleCommands(server.Received(1)),
             (std::vector<std::string>{"DELE 4\r\n", "DELE 2\r\n"}));
    QCOMPARE(server.Messages(), (FakePop3Server::Lines{Message(1), Message(3), Message(5)}));
    QCOMPARE(p.list->GetItemCount(), 3);
}

SPOOLIX_QTEST(CurrentRowTest);
#include "CurrentRowTest.moc"
