// The connect flow and the listing pass of the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "fw/CommandRouter.h"
#include "fw/Commands.h"
#include "mailbox/DocFixture.h"

namespace {

// Runs the document's connect flow against a fake POP3 server and compares four things: the
// document's table and flags, the commands the server logged, what the user interface was asked to
// show, and the hints the views received. A listing goes from the settings or the login dialog
// through login, STAT and UIDL to LIST and TOP for the messages, and ends with QUIT. Mailboxes,
// faults and scripts are put in place before connecting, and a fault is tied to the number of the
// connection it strikes. Tests that run several cases on one document disconnect it between them,
// which empties the table for the next listing.
class Listing : public DocFixture {};

TEST_F(Listing, OneMessageGoesThroughEveryStepAndSendsOneRebuild) {
    server.UseMailbox({Message(1, "hello")});
    // With false the login dialog is skipped as long as the settings are complete; the check of
    // loginsShown below depends on the fixture having filled in server, user and password.
    doc.ConnectToServer(false);

    EXPECT_TRUE(ui.loginsShown.empty());
    EXPECT_TRUE(doc.m_bConnected);
    ASSERT_EQ(doc.GetMailCount(), 1);
    EXPECT_EQ(doc.GetMail(0)->m_nNumber, 1);
    EXPECT_EQ(doc.GetMail(0)->m_strSubject, "hello");
    // One hint 0 per view is the single rebuild. It comes once for the whole pass, not once per
    // message.
    EXPECT_EQ(list.hints, (std::vector<long>{0}));
    EXPECT_EQ(preview.hints, (std::vector<long>{0}));
    EXPECT_EQ(StatusTexts(),
              (std::vector<std::string>{" " + server.Address() + " へ接続中です",
                                        " alice にログイン中です (暗号化されていない接続です)",
                                        "メールをチェックしています",
                                        "ヘッダ情報を取得中です (1/1)",
                                        "1 通のメールの一覧を取得しました"}));
    EXPECT_EQ(AfterLogin(0), Joined(PassOpening(), {"LIST 1", "TOP 1 10", "QUIT"}));
    EXPECT_TRUE(ui.boxes.empty());
    // Both numbers are needed: a depth of 0 would also result if no wait had ever begun. One begin
    // and depth 0 together show that it was begun and ended again.
    EXPECT_EQ(ui.waitDepth, 0);
    EXPECT_EQ(ui.waitBegins, 1);
}

TEST_F(Listing, TitleNamesUserAndServerDuringAndAfterTheListing) {
    server.UseMailbox(Messages(2));
    settings.m_strServer = server.Address();
    doc.ConnectToServer(false);
    const std::string connected = " <alice@" + server.Address() + "> に接続中";
    // The title is recorded once, so it is set for the connection and not touched again when the
    // listing ends.
    EXPECT_EQ(titles, (std::vector<std::string>{connected}));
    EXPECT_EQ(Utf8(doc.GetTitle()), connected);
}

TEST_F(Listing, EveryMessageIsFetchedWithTheBodyLineCountAndKeepsOnlyItsOwnBody) {
    // Two lines are asked for and the messages have three, one and none. The first must lose
    // "first 3", and the shrinking bodies would show text left over from the message before:
    // "second 1" must not turn up in the third record.
    settings.m_nBodyLines = 2;
    server.UseMailbox({Message(1, "a", "", "first 1\r\nfirst 2\r\nfirst 3\r\n"),
                       Message(2, "b", "", "second 1\r\n"), Message(3, "c", "", "")});
    doc.ConnectToServer(false);
    ASSERT_EQ(doc.GetMailCount(), 3);
    EXPECT_EQ(doc.GetMail(0)->m_strBody, "first 1\r\nfirst 2\r\n");
    EXPECT_EQ(doc.GetMail(1)->m_strBody, "second 1\r\n");
    EXPECT_EQ(doc.GetMail(2)->m_strBody, "");
    const auto commands = Commands(0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "TOP 1 2"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "TOP 2 2"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "TOP 3 2"), 1);
}

// With no body lines asked for, the first one is fetched all the same and
// kept apart: the deletion compares it; nothing of the body shows.
TEST_F(Listing, WithoutBodyLinesTheFirstIsKeptForTellingMessagesApart) {
    settings.m_nBodyLines = 0;
    server.UseMailbox({Message(1, "a", "", "first 1\r\nfirst 2\r\n"), Message(2, "b", "", "")});
    doc.ConnectToServer(false);
    ASSERT_EQ(doc.GetMailCount(), 2);
    EXPECT_EQ(doc.GetMail(0)->m_strBody, "");
    EXPECT_EQ(doc.GetMail(0)->m_strFirstBodyLine, "first 1\r\n");
    // A message without a body leaves the kept line empty too; it must not take over "first 1"
    // from the record before.
    EXPECT_EQ(doc.GetMail(1)->m_strFirstBodyLine, "");
    const auto commands = Commands(0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "TOP 1 1"), 1);
}

TEST_F(Listing, HasReadFollowsTheTable) {
    server.UseMailbox({Message(1, "a"), Message(2, "b", "Status: RO\r\n"), Message(3, "c")});
    doc.ConnectToServer(false);
    // One read message among three is enough to set the flag, here the second one by its Status
    // header.
    EXPECT_TRUE(doc.m_bHasRead);
    EXPECT_FALSE(doc.GetMail(0)->m_bRead);
    EXPECT_TRUE(doc.GetMail(1)->m_bRead);

    doc.OnFileDisconnect();
    EXPECT_FALSE(doc.m_bHasRead) << "Disconnect empties the table";
    // The disconnect has already cleared the flag, so this second listing shows that records alone
    // do not set it: one of them has to be read.
    server.SetMessages({Message(4, "unread")});
    doc.ConnectToServer(false);
    EXPECT_TRUE(doc.m_bConnected);
    EXPECT_FALSE(doc.m_bHasRead) << "a listing of unread messages only";
}

struct UniqueIdCase {
    const char* name;
    bool uidl;
    std::vector<std::string> uids;  // per message; empty: the server's own
    std::vector<std::string> kept;  // the records' ids
};

// Ids come from one UIDL after STAT; an id the answer gives to two messages
// identifies neither.
TEST_F(Listing, RecordsKeepTheirUniqueIds) {
    const UniqueIdCase cases[] = {
        {"ids", true, {"a", "b", "c"}, {"a", "b", "c"}},
        {"no UIDL", false, {"a", "b", "c"}, {"", "", ""}},
        {"a duplicate", true, {"a", "b", "a"}, {"", "b", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server mailbox;
        mailbox.SetUidl(c.uidl);
        std::vector<FakePop3Server::Entry> entries;
        for (int i = 0; i < 3; ++i) entries.push_back({i, Message(i + 1, "m"), c.uids[i]});
        mailbox.SetEntries(entries);
        settings.m_strServer = mailbox.Address();
        // Empties the table of the case before, so that the ids collected below come from this
        // listing alone.
        doc.OnFileDisconnect();
        List();
        std::vector<std::string> kept;
        for (int i = 0; i < doc.GetMailCount(); ++i) kept.push_back(doc.GetMail(i)->m_strUniqueId);
        EXPECT_EQ(kept, c.kept);
        mailbox.Stop();
        // Entry 0 after the login is STAT, so entry 1 has to be UIDL. This holds for the case
        // without UIDL as well: the command is sent and the refusal does not stop the listing.
        EXPECT_EQ(AfterLoginOf(mailbox, 0)[1], "UIDL") << "asked once, right after STAT";
    }
}

// What arrived before a failure is kept and shown, as after a cancel: the
// list says it is incomplete and where it stopped.
TEST_F(Listing, TimeOutAtMessageFourOfTenKeepsTheThreeListed) {
    settings.m_nTimeout = 1;
    server.UseMailbox(Messages(10));
    // The fault is named by the start of a command: "TOP 4" strikes "TOP 4 10". It belongs to
    // connection 0, so the second listing at the end of this test is not hit by it.
    server.InjectFault(0, "TOP 4", FakePop3Server::Fault::Stall);
    doc.ConnectToServer(false);

    EXPECT_TRUE(doc.m_bConnected);
    EXPECT_EQ(list.hints, (std::vector<long>{0}));
    EXPECT_EQ(BoxDetails(), (std::vector<std::string>{"Receive timeout error"}));
    EXPECT_EQ(BoxLeads(), (std::vector<std::string>{
                              "サーバーから 1 秒以内に応答がありませんでした。"
                              "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。"
                              "一覧は途中まで (3/10 通) です。"}));
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OK | MB_ICONEXCLAMATION));
    // The two counts differ after a broken listing: GetMailCount is the number STAT announced,
    // GetRecordCount the number that arrived. Code that goes over the table has to expect rows
    // without a record, here those at index 3 to 9.
    EXPECT_EQ(doc.GetMailCount(), 10);
    EXPECT_EQ(doc.GetRecordCount(), 3);
    const auto commands = Commands(0);
    EXPECT_EQ(commands.back(), "TOP 4 10") << "nothing is sent after a failure";
    EXPECT_EQ(StatusTexts().back(), "ヘッダ情報の取得は途中で止まりました (3/10)");
    EXPECT_EQ(ui.waitDepth, 0);

    // Listed again, the whole mailbox.
    doc.OnFileDisconnect();
    ui.loginAnswers.push_back(CLoginFields{server.Address(), "alice", "secret", 10, 5});
    // The connect command is disabled while the document is connected, and a partial listing
    // counts as connected. Without the disconnect above, this dispatch would be refused.
    ASSERT_TRUE(CCommandRouter::Dispatch({&doc}, ID_FILE_CONNECT));
    EXPECT_TRUE(doc.m_bConnected);
    EXPECT_EQ(doc.GetMailCount(), 10);
    EXPECT_NE(doc.GetMail(9), nullptr);
}

TEST_F(Listing, EmptyMailboxQuitsThenTellsTheUser) {
    server.UseMailbox({});
    doc.ConnectToServer(false);
    // With a count of 0 the pass goes straight from STAT to QUIT and asks for no ids. The views
    // get no hint, since there is nothing to rebuild.
    EXPECT_EQ(AfterLogin(0), (std::vector<std::string>{"STAT", "QUIT"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"あなた宛のメールはありません"}));
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OK | MB_ICONINFORMATION));
    EXPECT_FALSE(doc.m_bConnected);
    EXPECT_EQ(doc.GetMailCount(), 0);
    EXPECT_EQ(Utf8(doc.GetTitle()), "未接続");
    EXPECT_TRUE(list.hints.empty());
}

// The field listed decides several expectations at once. 0 means not connected, no hint to the
// list and the title of an unconnected document; above 0 the document is connected with that many
// records, even though the pass failed.
struct FailureCase {
    const char* name;
    const char* command;
    FakePop3Server::Fault fault;
    const char* lead;  // what the box says happened
    const char* box;   // then the technical text
    int listed;        // records kept and shown; 0: not connected
};

// A failure before the first record leaves the document not connected; one
// after it keeps what was listed, and the box says how far it went.
TEST_F(Listing, FailuresAtEachStepAreReportedAndKeepWhatWasListed) {
    using F = FakePop3Server::Fault;
    const char* kListingFailed =
        "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。";
    // With three messages, a refused LIST 2 comes after message 1 is complete, so one record stays
    // and the box says 1/3. A cut in TOP 3 leaves two. A refused QUIT comes after all three, so
    // its text says the list is whole and names no fraction.
    const FailureCase cases[] = {
        {"refused password", "PASS", F::Negative,
         "ログインできませんでした。ユーザーIDとパスワードを確認してください。",
         "CPop3::Authenticate()\n -ERR injected failure error", 0},
        {"STAT refused", "STAT", F::Negative, kListingFailed,
         "CPop3::Stat()\n -ERR injected failure error", 0},
        {"cut in the UIDL answer", "UIDL", F::CutMidReply, kListingFailed, "ReadHeaderLine error",
         0},
        {"LIST 2 refused", "LIST 2", F::Negative,
         "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。"
         "一覧は途中まで (1/3 通) です。",
         "CPop3::List()\n -ERR injected failure error", 1},
        {"cut in TOP 3", "TOP 3", F::Cut,
         "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。"
         "一覧は途中まで (2/3 通) です。",
         "ReadHeaderLine error", 2},
        {"QUIT refused", "QUIT", F::Negative,
         "一覧はすべて取得しました。最後のQUITにサーバーが正しく答えませんでしたが、"
         "サーバーのメールは変わっていません。",
         "CPop3::Quit()\n -ERR injected failure error", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server failing;
        // The read message comes first, so it is among the records as soon as anything is kept.
        // That is why m_bHasRead can be expected wherever listed is above 0.
        failing.UseMailbox({Message(1, "a", "Status: RO\r\n"), Message(2, "b"), Message(3, "c")});
        failing.InjectFault(0, c.command, c.fault);
        settings.m_strServer = failing.Address();
        doc.OnFileDisconnect();
        ui = FakeUi();
        // Disconnecting sends the list a hint 0 of its own. It has to be cleared here, or it would
        // pass for the rebuild of the listing, above all in the cases that expect none.
        list.hints.clear();
        doc.ConnectToServer(false);
        EXPECT_EQ(doc.m_bConnected, c.listed > 0);
        EXPECT_EQ(BoxLeads(), (std::vector<std::string>{c.lead}));
        EXPECT_EQ(BoxDetails(), (std::vector<std::string>{c.box}));
        EXPECT_EQ(list.hints, c.listed > 0 ? std::vector<long>{0} : std::vector<long>{});
        EXPECT_EQ(Utf8(doc.GetTitle()), c.listed > 0 ? " <alice@" + failing.Address() + "> に接続中"
                                                     : std::string("未接続"));
        EXPECT_EQ(doc.GetRecordCount(), c.listed);
        EXPECT_EQ(doc.m_bHasRead, c.listed > 0) << "the read message shown can be deleted";
        EXPECT_EQ(ui.waitDepth, 0);
    }
}

TEST_F(Listing, UnreachableServerAndBadSettingAreReported) {
    // Nothing is expected to listen on port 1 of the local machine, so the connection is refused
    // at once. The box names the port, and the technical text is compared only by its beginning
    // because an error number follows.
    settings.m_strServer = "127.0.0.1:1";
    doc.ConnectToServer(false);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(BoxLeads()[0],
              "サーバーの 1 番ポートには接続できません (接続を拒否されました)。"
              "ポート番号を確認してください。");
    EXPECT_EQ(BoxDetails()[0].rfind("Connect error #", 0), 0u) << BoxTexts()[0];

    ui = FakeUi();
    // A port that is not a number fails in Connect() itself, and the box then has the general
    // sentence without a port.
    settings.m_strServer = "pop.example.jp:port";
    doc.ConnectToServer(false);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(BoxLeads()[0], "サーバーに接続できませんでした。");
    EXPECT_EQ(BoxDetails()[0].rfind("CPop3::Connect()\n", 0), 0u) << BoxTexts()[0];
    EXPECT_FALSE(doc.m_bConnected);
}

TEST_F(Listing, ConnectCommandAlwaysShowsTheLoginDialog) {
    server.UseMailbox(Messages(1));
    // The typed values differ from the settings (3 and 7 against 10 and 5), which tells apart what
    // the dialog was opened with and what it gave back. The answers go into the settings before
    // the connection is made, so this very listing already sends TOP 1 3.
    CLoginFields typed{server.Address(), "alice", "secret", 3, 7};
    ui.loginAnswers.push_back(typed);
    doc.OnFileConnect();
    ASSERT_EQ(ui.loginsShown.size(), 1u);
    const CLoginFields& shown = ui.loginsShown[0];
    EXPECT_EQ(shown.m_strServer, server.Address());
    EXPECT_EQ(shown.m_strUser, "alice");
    EXPECT_EQ(shown.m_strPassword, "secret");
    EXPECT_EQ(shown.m_nBodyLines, 10);
    EXPECT_EQ(shown.m_nTimeout, 5);
    EXPECT_EQ(settings.m_nBodyLines, 3);
    EXPECT_EQ(settings.m_nTimeout, 7);
    EXPECT_TRUE(doc.m_bConnected);
    EXPECT_EQ(AfterLogin(0), Joined(PassOpening(), {"LIST 1", "TOP 1 3", "QUIT"}));
}

TEST_F(Listing, CancelledLoginChangesNothing) {
    // The missing password brings up the dialog although the argument is false. No answer is
    // queued for it, which the fake dialog treats as a cancel.
    settings.m_strPassword = "";
    const std::string titleBefore = doc.GetTitle();
    doc.ConnectToServer(false);
    EXPECT_EQ(ui.loginsShown.size(), 1u);
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_TRUE(ui.statusTexts.empty());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(doc.GetTitle(), titleBefore);
    EXPECT_TRUE(titles.empty());
    EXPECT_EQ(settings.m_strServer, server.Address());
}

// The dialog appears only where automatic connection is asked for and the password is empty;
// dialogAnswersOk tells whether the user then fills it in or cancels.
struct AutoCase {
    const char* name;
    bool autoConnect;
    const char* password;
    bool dialogAnswersOk;
    size_t dialogsShown;
    bool connected;
};

TEST_F(Listing, AutomaticConnectionHappensAtMostOnce) {
    const AutoCase cases[] = {
        {"all set: straight to the listing", true, "secret", false, 0, true},
        {"no password: dialog first", true, "", true, 1, true},
        {"no password, cancelled", true, "", false, 1, false},
        {"not asked for", false, "secret", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server mailbox;
        mailbox.UseMailbox(Messages(1));
        settings.m_strServer = mailbox.Address();
        settings.m_strPassword = c.password;
        settings.m_bAutoConnect = c.autoConnect;
        // Has to come before the answer is queued, because the queue of login answers is part of
        // the object replaced here.
        ui = FakeUi();
        if (c.dialogAnswersOk) {
            ui.loginAnswers.push_back(CLoginFields{mailbox.Address(), "alice", "secret", 10, 5});
        }
        doc.OnFileDisconnect();
        // The result is false whether or not a connection was made, so it says nothing about
        // success; m_bConnected does.
        EXPECT_FALSE(doc.OnOpenDocument("ignored"));
        EXPECT_EQ(ui.loginsShown.size(), c.dialogsShown);
        EXPECT_EQ(doc.m_bConnected, c.connected);
        // The request is used up by the first open even if its dialog was cancelled. The second
        // open finds it cleared and stays unconnected.
        EXPECT_FALSE(settings.m_bAutoConnect);
        // A second open never connects again.
        doc.OnFileDisconnect();
        doc.OnOpenDocument("ignored");
        EXPECT_FALSE(doc.m_bConnected);
    }
}

TEST_F(Listing, DisconnectEmptiesTheViewsAndKeepsTheBodySwitch) {
    server.UseMailbox(Messages(2));
    List();
    doc.OnViewShowBody();
    doc.OnFileDisconnect();
    EXPECT_FALSE(doc.m_bConnected);
    EXPECT_EQ(doc.GetMailCount(), 0);
    EXPECT_EQ(Utf8(doc.GetTitle()), "未接続");
    EXPECT_TRUE(doc.m_bShowBody);
    // The -1 comes from switching the body display and the 0 from the disconnect. The listing's
    // own rebuild is not among them, so these hints count from after List().
    EXPECT_EQ(list.hints, (std::vector<long>{-1, 0}));
    EXPECT_EQ(preview.hints, (std::vector<long>{-1, 0}));
}

struct RuleState {
    bool connect, disconnect, showBody;
    int showBodyCheck;
    bool deleteRead;
};

TEST_F(Listing, UpdateRulesFollowTheDocumentState) {
    // Asks the router for the state of each command anew at every call, as the rules depend on the
    // document at that moment.
    auto state = [this] {
        CCommandRouter::Route route{&doc};
        return RuleState{CCommandRouter::Update(route, ID_FILE_CONNECT).m_bEnabled,
                         CCommandRouter::Update(route, ID_FILE_DISCONNECT).m_bEnabled,
                         CCommandRouter::Update(route, ID_VIEW_SHOW_BODY).m_bEnabled,
                         CCommandRouter::Update(route, ID_VIEW_SHOW_BODY).m_nCheck,
                         CCommandRouter::Update(route, ID_EDIT_DELETE_READ).m_bEnabled};
    };
    auto expect = [&](const char* when, RuleState want) {
        RuleState got = state();
        EXPECT_EQ(got.connect, want.connect) << when;
        EXPECT_EQ(got.disconnect, want.disconnect) << when;
        EXPECT_EQ(got.showBody, want.showBody) << when;
        EXPECT_EQ(got.showBodyCheck, want.showBodyCheck) << when;
        EXPECT_EQ(got.deleteRead, want.deleteRead) << when;
    };
    // The values stand for connect, disconnect, show body, its check mark, and delete read.
    // Connect and disconnect are always opposite in these four states, while the body switch stays
    // enabled and keeps its check through a disconnect.
    expect("at start", {true, false, true, 0, false});
    server.UseMailbox({Message(1, "a", "Status: RO\r\n")});
    List();
    expect("connected with a read message", {false, true, true, 0, true});
    ASSERT_TRUE(CCommandRouter::Dispatch({&doc}, ID_VIEW_SHOW_BODY));
    expect("body shown", {false, true, true, 1, true});
    EXPECT_EQ(preview.hints, (std::vector<long>{-1}));
    ASSERT_TRUE(CCommandRouter::Dispatch({&doc}, ID_FILE_DISCONNECT));
    expect("disconnected: the table is empty", {true, false, true, 1, false});
    // Dispatch applies the update rule first and returns false for a disabled command, so a second
    // disconnect does not reach the document.
    EXPECT_FALSE(CCommandRouter::Dispatch({&doc}, ID_FILE_DISCONNECT)) << "disabled";
}

TEST_F(Listing, AnnouncedCountFarBeyondWhatArrivesCostsNothing) {
    // STAT claims 2147483647 messages; one arrives, then the server refuses
    // the next. The table had that size while the pass ran; every loop over
    // it (the listing's end, dropping the part that came, disconnecting)
    // runs over the one record only. (Deletion over such a table: see
    // Deletion.LoopsGoOverTheRecordsNotTheAnnouncedSize.)
    FakePop3Server::Script listing;
    // CAPA stands here twice, once before the login and once after it. The refused UIDL only means
    // a listing without ids. No QUIT is scripted, since nothing is sent after the refused LIST 2.
    listing.Line("+OK ready")
        .On("CAPA", "-ERR")
        .On("USER alice", "+OK")
        .On("PASS secret", "+OK")
        .On("CAPA", "-ERR")
        .On("STAT", "+OK 2147483647 0")
        .On("UIDL", "-ERR")
        .On("LIST 1", "+OK 1 40")
        .Expect("TOP 1 10")
        .Send("+OK\r\nMessage-ID: <1@x>\r\nStatus: RO\r\n\r\n.\r\n")
        .On("LIST 2", "-ERR no such message");
    FakePop3Server scripted;
    scripted.AddScript(listing);
    settings.m_strServer = scripted.Address();
    const auto start = std::chrono::steady_clock::now();
    doc.ConnectToServer(false);
    EXPECT_FALSE(doc.m_bConnected);
    EXPECT_EQ(doc.GetMailCount(), 0) << "a part of a listing is dropped";
    EXPECT_FALSE(doc.m_bHasRead);
    doc.OnFileDisconnect();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0) << "no loop went over the announced count";
    // An empty list means the client kept to the script; an extra or different command would be
    // recorded here.
    EXPECT_EQ(scripted.Errors(), FakePop3Server::Lines{});
}

}  // namespace

namespace {

class ListingBatches : public DocFixture {};

// While the listing runs, the views are told of the records fetched so far:
// at the first one, then at most every 100 ms, also while the conversation
// waits on a server that holds its replies back; the pass ends with one
// rebuild.
TEST_F(ListingBatches, ViewsSeeTheRecordsFetchedSoFarWhileTheServerHoldsTheRest) {
    constexpr int kCount = 12;
    constexpr int kBeforeHold = 5;
    server.UseMailbox(Messages(kCount));
    // With pipelining a single LIST serves the whole mailbox, which makes seven commands before
    // the first TOP; the gate below counts on that.
    server.OfferPipelining();
    // CAPA, USER, PASS, CAPA, STAT, UIDL, LIST and five TOPs are answered;
    // the rest wait for 400 ms.
    const auto start = std::chrono::steady_clock::now();
    // The first 7 + 5 = 12 lines pass at once. Later calls still raise the counter, but past 12
    // only the clock decides, so asking repeatedly does no harm. The 400 ms run from before the
    // connection and are well above the 100 ms between batches, which leaves time for a batch
    // during the hold.
    server.SetReadGate([start, lines = 0]() mutable {
        if (++lines <= 7 + kBeforeHold) return true;
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(400);
    });
    doc.ConnectToServer(false);

    ASSERT_TRUE(doc.m_bConnected);
    ASSERT_EQ(doc.GetRecordCount(), kCount);
    EXPECT_EQ(list.hints, (std::vector<long>{0}));
    ASSERT_FALSE(list.added.empty());
    EXPECT_EQ(list.added.front(), 1) << "the first record shows at once";
    // The entries are running totals, not sizes of batches: a 5 means that five records were
    // visible at that moment. How many other batches there are depends on timing and is left open.
    EXPECT_NE(std::find(list.added.begin(), list.added.end(), kBeforeHold), list.added.end())
        << "the records fetched before the server held showed while it held";
    EXPECT_TRUE(std::is_sorted(list.added.begin(), list.added.end()));
    // Sorted and without equal neighbours means strictly rising: 1, 5, 12 passes, 1, 5, 5, 12 does
    // not, because its third entry would announce nothing new.
    EXPECT_EQ(std::adjacent_find(list.added.begin(), list.added.end()), list.added.end())
        << "a batch adds at least one record";
}

}  // namespace
