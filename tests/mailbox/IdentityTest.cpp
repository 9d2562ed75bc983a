// How the deletion pass tells messages apart on the fake server: unique-ids
// where the server has them, the content where it has not, and the check
// after QUIT that catches servers that keep what they were told to delete.
#include <gtest/gtest.h>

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
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 3", "TOP 3 1", "DELE 3", "QUIT"}));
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
    EXPECT_EQ(AfterLogin(1), Joined(PassOpening(), {"LIST 3", "TOP 3 1", "DELE 3", "QUIT"}));
    EXPECT_EQ(ServerIds(), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"<1@test.example>", "<3@test.example>",
                                                    "<5@test.example>"}));
    EXPECT_EQ(TableNumbers(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(StatusTexts().back(),
              "新しいメールが1個届いています (一覧には、メールをチェックすると出ます)");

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
    std::string box;
    std::vector<std::string> table;
};

// QUIT was sent but its answer never came: the outcome is unknown, the check
// after it settles it; without ids the box says to list again.
TEST_F(Identity, LostAnswerToQuit) {
    const std::string unknown =
        "QUITへの応答が得られなかったため、削除されたかどうか分かりません\r\n"
        " (ReadHeaderLine error)\r\n";
    const std::string refused =
        "QUITへの応答が得られなかったため、削除されたかどうか分かりません\r\n"
        " (CPop3::Quit()\n -ERR injected failure\r\n error)\r\n";
    const std::string listAgain =
        "メールをチェックし直して、サーバーに残っているメールを確かめてください\r\n";
    const std::vector<std::string> all = {"<1@test.example>", "<2@test.example>",
                                          "<3@test.example>"};
    const QuitCase cases[] = {
        {"carried out, answer cut",
         true,
         Fault::CutMidReply,
         {1, 3},
         unknown,
         {"<1@test.example>", "<3@test.example>"}},
        {"not carried out, connection cut",
         true,
         Fault::Cut,
         {1, 2, 3},
         unknown + "\r\n 2番のメールをサーバーが削除しませんでした\r\n",
         all},
        {"refused",
         true,
         Fault::Negative,
         {1, 2, 3},
         refused + "\r\n 2番のメールをサーバーが削除しませんでした\r\n",
         all},
        {"carried out, without ids",
         false,
         Fault::CutMidReply,
         {1, 3},
         unknown + "\r\n" + listAgain,
         all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc.OnFileDisconnect();
        ListEntries(Messages(3), c.uidl);
        doc.MarkForDeletion(1);
        server.InjectFault(server.ConnectionCount(), "QUIT", c.fault);
        EXPECT_FALSE(doc.DeleteMarkedMail());
        EXPECT_EQ(ServerIds(), c.left);
        EXPECT_EQ(Box(), c.box);
        EXPECT_EQ(TableIds(), c.table);
        ui = FakeUi();
    }
}

TEST_F(Identity, CheckAfterQuitThatFailsIsReported) {
    ListEntries(Messages(3));
    doc.MarkForDeletion(1);
    server.InjectFault(2, "PASS", Fault::Negative);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(ServerIds(), (std::vector<int>{1, 3}));
    EXPECT_EQ(Box(),
              "削除の結果を確かめられませんでした\r\n"
              " (CPop3::Authenticate()\n -ERR injected failure\r\n error)\r\n"
              "メールをチェックし直して、サーバーに残っているメールを確かめてください\r\n");
    // The server answered QUIT positively: that is what the table follows.
    EXPECT_EQ(TableIds(), (std::vector<std::string>{"<1@test.example>", "<3@test.example>"}));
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
