// How the deletion pass tells messages apart on the fake server: unique-ids
// where the server has them, the content where it has not, and the check
// after QUIT that catches servers that keep what they were told to delete.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>

#include "mailbox/DocFixture.h"

namespace {

using Entry = FakePop3Server::Entry;
using Fault = FakePop3Server::Fault;

// Alert mail without Message-ID, sent in the same second: the same five
// fields, another body.
std::string Alert(const std::string& disk) {
    return "From: cron@example.jp\r\nTo: alice@example.jp\r\n"
           "Date: Mon, 1 Dec 2026 10:00:00 +0900\r\nSubject: disk full\r\n\r\n" +
           disk + " at 100%\r\n";
}

// Mail with none of the five headers.
std::string Bare(const std::string& body) { return "Received: from relay\r\n\r\n" + body + "\r\n"; }

class Identity : public DocFixture {
protected:
    // Lists messages (ids 1, 2, ...) from the fixture's server.
    void ListEntries(const std::vector<std::string>& texts, bool uidl = true) {
        std::vector<Entry> entries;
        for (size_t i = 0; i < texts.size(); ++i) {
            entries.push_back({static_cast<int>(i) + 1, texts[i], {}});
        }
        server.SetUidl(uidl);
        server.SetEntries(entries);
        List();
    }

    std::vector<int> ServerIds() const {
        std::vector<int> ids;
        for (const Entry& entry : server.Entries()) ids.push_back(entry.id);
        return ids;
    }

    void Remove(int id) {
        std::vector<Entry> entries = server.Entries();
        std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
        server.SetEntries(entries);
    }

    void Arrive(int id, const std::string& text) {
        std::vector<Entry> entries = server.Entries();
        entries.push_back({id, text, {}});
        server.SetEntries(entries);
    }

    std::vector<int> TableNumbers() const {
        std::vector<int> numbers;
        for (int i = 0; i < doc.GetMailCount(); ++i) numbers.push_back(doc.GetMail(i)->m_nNumber);
        return numbers;
    }

    // The boxes' texts after their opening sentences.
    std::string Box() const {
        std::string text;
        for (const std::string& box : BoxDetails()) text += box;
        return text;
    }
};

const char kChanged[] =
    "\r\nスプールの状態が変化した可能性があります\r\n"
    "残りのメールを削除するには、一旦切断して最初からやり直してください";

struct TwinCase {
    const char* name;
    std::vector<std::string> mailbox;
    bool uidl;
    int marked;             // table index
    int removedByOther;     // 0: none
    bool arrival;           // a header-less message arrives
    std::vector<int> left;  // server ids afterwards
    std::string box;        // empty: none
};

// The marked twin goes or stays, the other one is never taken for it.
TEST_F(Identity, TwinsAndHeaderlessMailAreNeverTakenForEachOther) {
    const std::vector<std::string> alerts = {Message(9, "a"), Alert("sda1"), Alert("sdb1"),
                                             Message(8, "b")};
    const std::vector<std::string> bare = {Bare("one"), Bare("two"), Bare("three")};
    const std::string notIdentifiable =
        " 2番のメールは同じヘッダーの別のメールと区別できないため削除しませんでした\r\n" +
        std::string(kChanged);
    const TwinCase cases[] = {
        {"twins, nothing changed", alerts, false, 1, 0, false, {1, 3, 4}, ""},
        {"twins without ids, numbers shifted onto the other twin",
         alerts,
         false,
         1,
         1,
         true,
         {2, 3, 4, 5},
         notIdentifiable},
        {"twins with ids, numbers shifted", alerts, true, 1, 1, true, {3, 4, 5}, ""},
        {"twins with ids, the marked one deleted elsewhere",
         alerts,
         true,
         1,
         2,
         false,
         {1, 3, 4},
         " 2番のメールはサーバーにもうありません (他で削除されました)\r\n"},
        {"header-less, nothing changed", bare, false, 1, 0, false, {1, 3}, ""},
        {"header-less without ids, shifted", bare, false, 1, 1, true, {2, 3, 5}, notIdentifiable},
        {"header-less with ids, shifted", bare, true, 1, 1, true, {3, 5}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc.OnFileDisconnect();
        ListEntries(c.mailbox, c.uidl);
        doc.MarkForDeletion(c.marked);
        if (c.removedByOther) Remove(c.removedByOther);
        if (c.arrival) Arrive(5, Bare("new"));
        EXPECT_EQ(doc.DeleteMarkedMail(), c.box.empty());
        EXPECT_EQ(ServerIds(), c.left);
        EXPECT_EQ(Box(), c.box);
        ui = FakeUi();
    }
}

TEST_F(Identity, DuplicateIdsInTheListingFallBackToTheContent) {
    std::vector<Entry> entries = {
        {1, Message(1, "a"), "same"}, {2, Message(2, "b"), "same"}, {3, Message(3, "c"), {}}};
    server.SetEntries(entries);
    List();
    EXPECT_EQ(doc.GetMail(0)->m_strUniqueId, "");
    doc.MarkForDeletion(1);  // no usable id: by number, content checked
    doc.MarkForDeletion(2);  // by id
    EXPECT_TRUE(doc.DeleteMarkedMail()) << Box();
    EXPECT_EQ(ServerIds(), (std::vector<int>{1}));
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"<1@test.example>"}));
}

// The smaller-mailbox refusal is only for records without ids: one found by
// id is deleted although another client deleted a message before it.
TEST_F(Identity, SmallerMailboxRefusesOnlyRecordsWithoutIds) {
    std::vector<Entry> entries = {{1, Message(1, "a"), "same"},
                                  {2, Message(2, "b"), "same"},
                                  {3, Message(3, "c"), {}},
                                  {4, Message(4, "d"), {}}};
    server.SetEntries(entries);
    List();
    doc.MarkForDeletion(1);
    doc.MarkForDeletion(3);
    Remove(3);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2}));
    EXPECT_EQ(Box(),
              "メールスプールが以前より小さくなっています\r\n"
              "一旦、切断して最初からやり直してください");
    // Message 3's id is gone: the messages without a usable id are looked
    // at first, to learn whether one of them is it.
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 1", "TOP 1 1", "LIST 2", "TOP 2 1",
                                                    "LIST 3", "TOP 3 1", "DELE 3", "QUIT"}));
}

// Another client deleted message 2 and one arrived; marked message 4 is
// found at 3, and the table ends as the server's mailbox without the
// arrival, with the server's numbers.
TEST_F(Identity, TableFollowsTheServerAfterAnotherClientsChanges) {
    ListEntries(Messages(5));
    doc.MarkForDeletion(3);
    Remove(2);
    Arrive(6, Message(6, "new"));
    EXPECT_TRUE(doc.DeleteMarkedMail()) << Box();
    // Message 2's id is gone: the one message of an unknown id (the
    // arrival, now 5) is looked at to be sure it is not message 2.
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 5", "TOP 5 1", "LIST 3", "TOP 3 1",
                                                    "DELE 3", "QUIT"}));
    EXPECT_EQ(ServerIds(), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"<1@test.example>", "<3@test.example>",
                                                    "<5@test.example>"}));
    EXPECT_EQ(TableNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(StatusTexts().back(),
              "1 通のメールを削除しました。新しいメールが1個届いています (一覧には、メールをチェックすると出ます)");

    // A pass without marks aligns the table as well.
    Remove(1);
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"<3@test.example>", "<5@test.example>"}));
    EXPECT_EQ(TableNumbers(), (std::vector<int>{1, 2}));
}

struct CommitCase {
    const char* name;
    std::function<std::vector<int>(const std::vector<int>&)> commit;
    std::vector<int> left;
    std::string box;
    std::vector<std::string> table;
};

// DELE +OK and QUIT +OK prove nothing: the check after QUIT does.
TEST_F(Identity, MessagesTheServerKeptAreNamedAndStayListed) {
    const CommitCase cases[] = {
        {"keeps everything",
         [](const std::vector<int>&) { return std::vector<int>{}; },
         {1, 2, 3},
         " 3番のメールをサーバーが削除しませんでした\r\n"
         " 1番のメールをサーバーが削除しませんでした\r\n",
         {"<1@test.example>", "<2@test.example>", "<3@test.example>"}},
        {"stops after the first",
         [](const std::vector<int>& ids) { return std::vector<int>{ids[0]}; },
         {2, 3},
         " 3番のメールをサーバーが削除しませんでした\r\n",
         {"<2@test.example>", "<3@test.example>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc.OnFileDisconnect();
        ListEntries(Messages(3));
        const int deletion = server.ConnectionCount();
        server.SetCommitHook([&](int connection, const std::vector<int>& ids) {
            return connection == deletion ? c.commit(ids) : ids;
        });
        doc.MarkForDeletion(0);
        doc.MarkForDeletion(2);
        EXPECT_FALSE(doc.DeleteMarkedMail());
        server.SetCommitHook(nullptr);
        EXPECT_EQ(ServerIds(), c.left);
        EXPECT_EQ(Box(), c.box);
        EXPECT_EQ(TableIds(), c.table);
        ui = FakeUi();
    }
}

struct QuitCase {
    const char* name;
    bool uidl;
    Fault fault;  // at the deletion's QUIT
    std::vector<int> left;
    std::string box;  // empty: none
    std::vector<std::string> table;
    bool unconfirmed;  // the row of message 2 stays, flagged
};

// QUIT was sent but its answer never came, or was -ERR: the check after it
// settles the outcome, and then the box says only what it found; without
// ids nothing can, and the row stays, flagged.
TEST_F(Identity, LostOrRefusedAnswerToQuit) {
    const std::string unknown =
        "QUITへの応答が得られなかったため、削除されたかどうか分かりません\r\n"
        " (ReadHeaderLine error)\r\n";
    const std::string refused =
        "サーバーがQUITにエラーを返しました\r\n"
        " (CPop3::Quit()\n -ERR injected failure error)\r\n";
    const std::string listAgain =
        "メールをチェックし直して、サーバーに残っているメールを確かめてください\r\n";
    const std::vector<std::string> all = {"<1@test.example>", "<2@test.example>",
                                          "<3@test.example>"};
    const QuitCase cases[] = {
        {"carried out, answer cut",
         true,
         Fault::CutMidReply,
         {1, 3},
         "",
         {"<1@test.example>", "<3@test.example>"},
         false},
        {"not carried out, connection cut",
         true,
         Fault::Cut,
         {1, 2, 3},
         " 2番のメールをサーバーが削除しませんでした\r\n",
         all,
         false},
        {"refused",
         true,
         Fault::Negative,
         {1, 2, 3},
         refused + "\r\n 2番のメールをサーバーが削除しませんでした\r\n",
         all,
         false},
        {"carried out, without ids",
         false,
         Fault::CutMidReply,
         {1, 3},
         unknown + "\r\n" + listAgain,
         all,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc.OnFileDisconnect();
        ListEntries(Messages(3), c.uidl);
        doc.MarkForDeletion(1);
        server.InjectFault(server.ConnectionCount(), "QUIT", c.fault);
        EXPECT_EQ(doc.DeleteMarkedMail(), c.box.empty());
        EXPECT_EQ(ServerIds(), c.left);
        EXPECT_EQ(Box(), c.box);
        EXPECT_EQ(TableIds(), c.table);
        if (c.unconfirmed) {
            EXPECT_TRUE(doc.GetMail(1)->m_bUnconfirmed);
            EXPECT_EQ(BoxLeads(), (std::vector<std::string>{
                                      "1 通のメールが削除されたかどうか確かめられませんでした。"
                                      "最新の状態に更新して確かめてください。"}));
        }
        ui = FakeUi();
    }
}

struct CheckFailCase {
    const char* name;
    const char* command;  // of the check
    Fault fault;
    bool keeps;  // the server lies: DELE and QUIT +OK, the message stays
    std::string reason;
};

// A check after QUIT that fails settles nothing, whatever QUIT answered:
// the row stays, flagged, and the box never says it was deleted.
TEST_F(Identity, CheckAfterQuitThatFailsSettlesNothing) {
    const CheckFailCase cases[] = {
        {"password changed", "PASS", Fault::Negative, false,
         "削除の結果を確かめられませんでした\r\n"
         " (CPop3::Authenticate()\n -ERR injected failure error)\r\n"},
        {"mailbox locked, lying server", "PASS", Fault::Negative, true,
         "削除の結果を確かめられませんでした\r\n"
         " (CPop3::Authenticate()\n -ERR injected failure error)\r\n"},
        {"UIDL refused", "UIDL", Fault::Negative, true,
         "削除の結果を確かめられませんでした\r\n (サーバーがUIDLに応じませんでした)\r\n"},
        {"time-out", "UIDL", Fault::Stall, false,
         "削除の結果を確かめられませんでした\r\n (Receive timeout error)\r\n"},
    };
    for (const CheckFailCase& c : cases) {
        SCOPED_TRACE(c.name);
        doc.OnFileDisconnect();
        settings.m_nTimeout = 1;
        ListEntries(Messages(3));
        doc.MarkForDeletion(1);
        const int deletion = server.ConnectionCount();
        server.SetCommitHook([&](int connection, const std::vector<int>& ids) {
            return connection == deletion && c.keeps ? std::vector<int>{} : ids;
        });
        server.InjectFault(deletion + 1, c.command, c.fault);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(doc.DeleteMarkedMail());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3))
            << "the check has the reply time-out as a whole";
        server.SetCommitHook(nullptr);
        EXPECT_EQ(ServerIds(), c.keeps ? (std::vector<int>{1, 2, 3}) : (std::vector<int>{1, 3}));
        EXPECT_EQ(Box(), c.reason + "\r\nメールをチェックし直して、サーバーに残っているメールを"
                                    "確かめてください\r\n");
        EXPECT_EQ(BoxLeads(), (std::vector<std::string>{
                                  "1 通のメールが削除されたかどうか確かめられませんでした。"
                                  "最新の状態に更新して確かめてください。"}));
        EXPECT_EQ(TableIds(), (std::vector<std::string>{"<1@test.example>", "<2@test.example>",
                                                        "<3@test.example>"}));
        EXPECT_TRUE(doc.GetMail(1)->m_bUnconfirmed);
        EXPECT_FALSE(doc.GetMail(0)->m_bUnconfirmed);
        ui = FakeUi();
    }
}

// "backup OK" is marked; another client deletes it and "backup FAILED"
// arrives, agreeing in all five fields. Servers give it the listed id: a
// maildir file name used again, an id made from the header. The content
// tells the two apart; and ids that are message numbers are no ids.
TEST_F(Identity, AListedIdGivenToAnotherMessageDeletesNothing) {
    using Scheme = FakePop3Server::UidScheme;
    const std::string head =
        "From: cron@example.jp\r\nTo: root@example.jp\r\nDate: Mon, 1 Dec 2026 03:00:00 +0900\r\n"
        "Subject: backup\r\n\r\n";
    const std::string kept =
        " 2番のメールは一覧を取得した時と内容が違うため削除しませんでした\r\n" + std::string(kChanged);
    struct Case {
        const char* name;
        Scheme scheme;
        std::string box;
    };
    const Case cases[] = {
        {"a file name used again", Scheme::Stored, kept},
        {"ids made from the header", Scheme::Header, kept},
        {"ids that are message numbers", Scheme::Numbers,
         " 2番のメールは同じヘッダーの別のメールと区別できないため削除しませんでした\r\n" +
             std::string(kChanged)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetUidScheme(c.scheme);
        server.SetEntries({{1, Message(1, "a"), "f1"}, {2, head + "backup OK\r\n", "f2"},
                           {3, Message(3, "c"), "f3"}});
        doc.OnFileDisconnect();
        List();
        doc.MarkForDeletion(1);
        server.SetEntries({{1, Message(1, "a"), "f1"}, {4, head + "backup FAILED: disk full\r\n", "f2"},
                           {3, Message(3, "c"), "f3"}});
        EXPECT_FALSE(doc.DeleteMarkedMail());
        EXPECT_EQ(ServerIds(), (std::vector<int>{1, 4, 3})) << "nothing deleted";
        EXPECT_EQ(Box(), c.box);
        EXPECT_EQ(TableIds().size(), 3u) << "no row leaves on the word of the ids";
        EXPECT_TRUE(doc.IsMarked(1)) << "the mark stays with the listed message";
        ui = FakeUi();
    }
    server.SetUidScheme(Scheme::Stored);
}

// A server whose ids are new in every session: no listed id is there at the
// deletion, so the messages are found by their content at their numbers,
// and no row leaves, no message counts as arrived, on the word of the ids.
TEST_F(Identity, IdsNewInEverySessionAreNotBelieved) {
    server.SetUidScheme(FakePop3Server::UidScheme::PerSession);
    ListEntries(Messages(4));
    ASSERT_FALSE(doc.GetMail(0)->m_strUniqueId.empty());
    doc.MarkForDeletion(1);
    doc.MarkForDeletion(3);
    EXPECT_TRUE(doc.DeleteMarkedMail()) << Box();
    EXPECT_EQ(ServerIds(), (std::vector<int>{1, 3}));
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"<1@test.example>", "<3@test.example>"}));
    EXPECT_EQ(StatusTexts().back(), "2 通のメールを削除しました") << "no arrivals counted";
    EXPECT_EQ(server.ConnectionCount(), 2) << "no check: its ids would say nothing";
    // Another client deletes message 1: the mailbox is no longer as
    // listed, so new ids can as well be new messages. Message 3 is found
    // by its content under its new id, and not deleted under it.
    Remove(1);
    doc.MarkForDeletion(1);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(ServerIds(), (std::vector<int>{3}));
    EXPECT_EQ(Box(),
              " 2番のメールはサーバー上のIDが変わっていて一覧のメールと確かめられないため"
              "削除しませんでした\r\n" +
                  std::string(kChanged));
    EXPECT_EQ(TableIds().size(), 2u) << "no row leaves";
    server.SetUidScheme(FakePop3Server::UidScheme::Stored);
}

// Another client removes marked message 3 while the deletion runs: the
// server answers its LIST and TOP "-ERR Message 3 expunged."; the other
// marked messages go as usual, and its row leaves with theirs.
TEST_F(Identity, OneMessageVanishingDuringThePassSpoilsNothingElse) {
    for (const bool pipelining : {false, true}) {
        SCOPED_TRACE(pipelining ? "pipelined" : "one at a time");
        server.OfferPipelining(pipelining);
        doc.OnFileDisconnect();
        ListEntries(Messages(5));
        for (int index : {1, 2, 3}) doc.MarkForDeletion(index);
        const int deletion = server.ConnectionCount();
        server.SetFaultHook([&](int connection, const std::string& command) {
            if (connection == deletion && command == "LIST 4") server.Expunge(3);
            return Fault::None;
        });
        EXPECT_FALSE(doc.DeleteMarkedMail());
        server.SetFaultHook(nullptr);
        EXPECT_EQ(ServerIds(), (std::vector<int>{1, 5}));
        EXPECT_EQ(Box(), " 3番のメールはサーバーにもうありません (他で削除されました)\r\n");
        EXPECT_EQ(BoxLeads(), (std::vector<std::string>{
                                  "2 通のメールを削除しました。詳しくは次のとおりです。"}));
        EXPECT_EQ(TableIds(), (std::vector<std::string>{"<1@test.example>", "<5@test.example>"}));
        ui = FakeUi();
    }
    server.OfferPipelining(false);
}

// The listing had a unique id; now the server gives it to two messages.
TEST_F(Identity, AnIdTheServerNowGivesTwiceIsNotDeleted) {
    ListEntries(Messages(3));
    doc.MarkForDeletion(1);
    std::vector<Entry> entries = server.Entries();
    entries.push_back({7, Message(7, "copy"), "U2"});
    server.SetEntries(entries);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(ServerIds(), (std::vector<int>{1, 2, 3, 7}));
    EXPECT_EQ(Box(),
              " 2番のメールはサーバー上で見分けられません (同じIDのメールが複数あります)\r\n" +
                  std::string(kChanged));
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"QUIT"})) << "nothing is fetched or deleted";
}

}  // namespace
