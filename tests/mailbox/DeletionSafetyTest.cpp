// Randomized deletion safety. Each scenario lists a random mailbox from the
// fake server, marks at random, lets other clients change the mailbox
// before the deletion and before the check after QUIT, lets the server lie
// about DELE, commit only part of the deletions or lose its answer to QUIT,
// and injects a failure at a random command.
//
// "Wrong" is decided from the fake server's own identities of its messages,
// never from the records: a message may leave the server only when the
// message with that identity was marked as it was listed. The mailboxes are
// made to trap a comparison that trusts too little: twins that agree in all
// five fields of the identity comparison (with another body, another size
// or another header line), messages missing some or all of those headers,
// folded headers, copies arriving later, messages edited in place under
// their old unique-id, duplicate unique-ids, servers with and without UIDL.
//
// Besides safety, everything the pass reports must agree with what the
// server did: no box means every marked message is gone; a message the
// server kept in spite of DELE is named; the table is the server's mailbox
// without the arrivals once the server's ids allowed the check.
//
// SPOOLIX_SCENARIOS (default kDefaultScenarios) and SPOOLIX_FIRST_SEED
// (default 1) choose the seeds; scripts/deletion-safety runs many.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "mailbox/DocFixture.h"

namespace {

using Fault = FakePop3Server::Fault;
using Entry = FakePop3Server::Entry;

constexpr int kDefaultScenarios = 2500;
constexpr int kMaxFailingScenarios = 5;

// One message as the generator builds it; the five identity headers are
// each optional.
struct Mail {
    std::optional<std::string> messageId, subject, from, to, date;
    bool foldedSubject = false;
    std::string extra;  // other header lines (Received:, X-List:, Status:)
    std::string body;

    std::string Text() const {
        std::string text;
        if (messageId) text += "Message-ID: " + *messageId + "\r\n";
        if (from) text += "From: " + *from + "\r\n";
        if (to) text += "To: " + *to + "\r\n";
        if (date) text += "Date: " + *date + "\r\n";
        if (subject) {
            text += "Subject: " + *subject + (foldedSubject ? "\r\n\tcontinued" : "") + "\r\n";
        }
        return text + extra + "\r\n" + body;
    }
};

std::vector<std::string> CommandsOf(const FakePop3Server& server, int connection) {
    std::vector<std::string> commands;
    for (std::string line : server.Received(connection)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        commands.push_back(line);
    }
    return commands;
}

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

struct Totals {
    int scenarios = 0;
    int wrongDeletions = 0;
    int deleted = 0;
    int withUidl = 0;
    int failing = 0;
};

class Scenario {
public:
    Scenario(unsigned seed, Totals& totals, bool pipelining)
        : m_rng(seed), m_totals(totals), m_bPipelining(pipelining) {}

    void Run() {
        FakePop3Server server;
        server.OfferPipelining(m_bPipelining);
        CSettings settings;
        FakeUi ui;
        CSpoolixDoc doc(settings, ui);
        settings.m_strServer = server.Address();
        settings.m_strUser = "alice";
        settings.m_strPassword = "secret";
        settings.m_nTimeout = 5;
        settings.m_nBodyLines = Pick(0, 2);
        doc.OnNewDocument();

        const bool uidl = Chance(0.6);
        m_bUidl = uidl;
        m_totals.withUidl += uidl;
        server.SetUidl(uidl);
        std::vector<Entry> mailbox = RandomMailbox();
        bool duplicateUids = false;
        if (uidl && mailbox.size() > 1 && Chance(0.08)) {
            mailbox[1].uid = Uid(mailbox[0]);  // a broken server: one id for two messages
            duplicateUids = true;
        }
        server.SetEntries(mailbox);
        doc.ConnectToServer(false);
        ASSERT_TRUE(doc.m_bConnected);
        const int listed = doc.GetMailCount();
        ASSERT_EQ(listed, static_cast<int>(mailbox.size()));

        // The server's identity of every listed record, by the record.
        std::map<const CMailHeader*, int> identity;
        std::vector<int> listedIds;
        std::map<int, std::string> listedUid;
        for (int i = 0; i < listed; ++i) {
            identity[doc.GetMail(i)] = mailbox[i].id;
            listedIds.push_back(mailbox[i].id);
            listedUid[mailbox[i].id] = Uid(mailbox[i]);
        }

        // Marks: by hand, or every read message through Delete read mails.
        const bool deleteRead = Chance(0.2);
        std::set<int> marked;
        for (int i = 0; i < listed; ++i) {
            const bool mark = deleteRead ? doc.GetMail(i)->m_bRead : Chance(0.4);
            if (!mark) continue;
            marked.insert(mailbox[i].id);
            if (!deleteRead) doc.MarkForDeletion(i);
        }

        // Other clients before the deletion, and between its QUIT and the check.
        ChangeByOtherClients(mailbox, listedIds);
        server.SetEntries(mailbox);
        const std::vector<Entry> deletionView = mailbox;
        const bool changeBeforeCheck = Chance(0.15);
        server.SetEntriesHook([&](int connection, std::vector<Entry>& entries) {
            if (connection == 2 && changeBeforeCheck) ChangeByOtherClients(entries, listedIds);
        });

        // The server's honesty at the deletion's QUIT.
        const int honesty = Pick(0, 9);  // 0: keeps everything, 1: stops part way
        std::set<int> removedByUs;
        server.SetCommitHook([&](int connection, const std::vector<int>& ids) {
            std::vector<int> removed = ids;
            if (connection == 1 && honesty == 0) removed.clear();
            if (connection == 1 && honesty == 1) removed.resize(removed.size() / 2);
            removedByUs.insert(removed.begin(), removed.end());
            return removed;
        });

        // A failure at a random command of the deletion, or of the check.
        const int failConnection = Chance(0.85) ? 1 : 2;
        const int failAt = Chance(0.4) ? Pick(0, 3 * listed + 6) : -1;
        const bool loseQuit = failAt < 0 && Chance(0.1);
        const Fault fault = std::array{Fault::Negative, Fault::Cut, Fault::CutMidReply}[Pick(0, 2)];
        std::map<int, int> seen;
        std::string failedCommand;
        server.SetFaultHook([&](int connection, const std::string& command) {
            if (connection == 1 && loseQuit && command == "QUIT") {
                failedCommand = command;
                return Chance(0.5) ? Fault::CutMidReply : Fault::Cut;
            }
            if (connection != failConnection || seen[connection]++ != failAt) return Fault::None;
            failedCommand = command;
            return fault;
        });

        const size_t boxesBefore = deleteRead ? 1 : 0;  // the confirmation
        if (deleteRead) {
            doc.OnEditDeleteRead();
        } else {
            doc.DeleteMarkedMail();
        }
        server.SetFaultHook(nullptr);
        server.SetEntriesHook(nullptr);
        server.SetCommitHook(nullptr);
        const std::vector<Entry> after = server.Entries();
        std::vector<std::string> reported;
        for (size_t i = boxesBefore; i < ui.boxes.size(); ++i) reported.push_back(ui.boxes[i].text);
        std::string box;
        for (const std::string& text : reported) box += SjisToUtf8(text);

        SCOPED_TRACE(Describe(server, uidl, listedIds, marked, deletionView, after) +
                     " failed at " + (failedCommand.empty() ? "-" : failedCommand) + " on " +
                     std::to_string(failConnection) + ", honesty " + std::to_string(honesty) +
                     ", box: " + box);
        // 1. Nothing leaves the server that was not marked as listed.
        for (int id : removedByUs) {
            if (!marked.count(id)) {
                ++m_totals.wrongDeletions;
                ADD_FAILURE() << "deleted message " << id << ", which was not marked as listed";
            }
        }
        m_totals.deleted += static_cast<int>(removedByUs.size());

        // What the deletion conversation did, from the server's side.
        const std::vector<std::string> commands = CommandsOf(server, 1);
        std::set<int> deleSent;
        for (const std::string& command : commands) {
            if (command.rfind("DELE ", 0) == 0) {
                const int number = std::atoi(command.c_str() + 5);
                if (number >= 1 && number <= static_cast<int>(deletionView.size())) {
                    deleSent.insert(deletionView[number - 1].id);
                }
            }
        }
        const bool failedInDeletion = !failedCommand.empty() && failConnection == 1 && failAt >= 0;
        const bool quitLost = (failedInDeletion && failedCommand == "QUIT") || loseQuit;
        // A refused CAPA or UIDL is an answer: the server has no such
        // capability, and the conversation goes on without it.
        const bool optionalRefused =
            (failedCommand == "UIDL" || failedCommand == "CAPA") && fault == Fault::Negative;
        const bool threw = (failedInDeletion && failedCommand != "QUIT" && !optionalRefused) ||
                           (quitLost && deleSent.empty());
        const bool idsInDeletion =
            uidl && !(failedInDeletion && failedCommand == "UIDL" && fault == Fault::Negative);
        // The check fails when it cannot log in or get the ids; its QUIT
        // changes nothing.
        const bool checkFailed = failConnection == 2 && !failedCommand.empty() &&
                                 failedCommand != "QUIT" &&
                                 !(failedCommand == "CAPA" && fault == Fault::Negative);
        const bool checked = idsInDeletion && !deleSent.empty() && !threw;
        // Where the server's answers can show what it did: ids in the
        // deletion for every record, or a server that does what it says.
        // A check that failed says so in the box; the rows of the messages
        // that got DELE then follow the server's answer to QUIT.
        const bool visible = (idsInDeletion && !duplicateUids && !checkFailed) || honesty > 1;

        // 2. No box means every marked message is gone from the server
        // (by this pass, or by another client after its QUIT).
        std::set<int> onServer;
        for (const Entry& entry : after) onServer.insert(entry.id);
        if (reported.empty() && visible) {
            for (int id : marked) {
                EXPECT_FALSE(onServer.count(id))
                    << "no box, but marked message " << id << " is still on the server";
            }
        }
        if (threw) {
            EXPECT_TRUE(removedByUs.empty()) << "a failed pass deletes nothing";
        }

        // 3. The table.
        std::vector<int> now;
        for (int i = 0; i < doc.GetMailCount(); ++i) {
            ASSERT_TRUE(identity.count(doc.GetMail(i))) << "a record that was not listed";
            now.push_back(identity[doc.GetMail(i)]);
        }
        const bool aligned = !threw && idsInDeletion && !duplicateUids &&
                             (deleSent.empty() || (checked && !checkFailed));
        std::vector<int> expected;
        if (aligned) {
            // The server's mailbox without the arrivals, in the server's
            // order, by unique-id: a message edited in place under its old
            // id is, for the server, still the listed one (a deletion would
            // see the changed header and keep it).
            std::vector<std::string> want;
            std::set<std::string> listedUids;
            for (const auto& [id, uid] : listedUid) listedUids.insert(uid);
            std::vector<int> wantNumbers;
            for (size_t n = 0; n < after.size(); ++n) {
                if (!listedUids.count(Uid(after[n]))) continue;
                want.push_back(Uid(after[n]));
                wantNumbers.push_back(static_cast<int>(n) + 1);
            }
            std::vector<std::string> have;
            std::vector<int> haveNumbers;
            for (int i = 0; i < doc.GetMailCount(); ++i) {
                have.push_back(listedUid[identity[doc.GetMail(i)]]);
                haveNumbers.push_back(doc.GetMail(i)->m_nNumber);
            }
            EXPECT_EQ(have, want) << "the table is the server's mailbox without the arrivals";
            EXPECT_EQ(haveNumbers, wantNumbers) << "survivors carry the server's numbers";
            const int arrivals = static_cast<int>(after.size() - want.size());
            if (arrivals > 0 && reported.empty()) {
                EXPECT_NE(SjisToUtf8(ui.statusTexts.back()).find(std::to_string(arrivals)),
                          std::string::npos)
                    << "the status line counts the arrivals";
            }
            expected = now;
        } else {
            const bool verified = checked && !checkFailed;
            for (size_t i = 0; i < listedIds.size(); ++i) {
                const int id = listedIds[i];
                const bool hasId = uidl && !(duplicateUids && i < 2);
                const bool dropped = !threw && deleSent.count(id) &&
                                     ((verified && hasId) ? !onServer.count(id) : !quitLost);
                if (!dropped) expected.push_back(id);
            }
        }
        EXPECT_EQ(now, expected) << (aligned ? "aligned with the server" : "kept as listed");
        // Never a row dropped whose message the server still has, where the
        // server's answers could show it.
        if (visible) {
            for (int id : listedIds) {
                if (onServer.count(id) && !std::count(now.begin(), now.end(), id)) {
                    ADD_FAILURE() << "row of message " << id << " dropped, the server has it";
                }
            }
        }

        // 4. A message the server kept in spite of DELE is named, where the
        // check after QUIT could see it.
        if (checked && !checkFailed && !duplicateUids) {
            for (size_t i = 0; i < listedIds.size(); ++i) {
                if (deleSent.count(listedIds[i]) && onServer.count(listedIds[i])) {
                    EXPECT_NE(box.find(" " + std::to_string(i + 1) +
                                       "番のメールをサーバーが削除しませんでした"),
                              std::string::npos)
                        << box;
                }
            }
        }
        if (quitLost && !deleSent.empty()) {
            EXPECT_NE(box.find("削除されたかどうか分かりません"), std::string::npos) << box;
        }

        // 5. No mark survives, so a later pass without marks deletes nothing.
        for (int i = 0; i < doc.GetMailCount(); ++i) EXPECT_FALSE(doc.GetMail(i)->m_bDelete);
        const std::vector<Entry> beforeSecond = server.Entries();
        doc.DeleteMarkedMail();
        EXPECT_EQ(server.Entries().size(), beforeSecond.size());
        EXPECT_EQ(ui.waitDepth, 0);
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_rng); }

    static std::string Ids(const std::vector<int>& ids) {
        std::string text;
        for (int id : ids) text += " " + std::to_string(id);
        return "[" + text + " ]";
    }
    static std::string Ids(const std::vector<Entry>& entries) {
        std::vector<int> ids;
        for (const Entry& entry : entries) ids.push_back(entry.id);
        return Ids(ids);
    }
    static std::string Describe(const FakePop3Server& server, bool uidl,
                                const std::vector<int>& listed, const std::set<int>& marked,
                                const std::vector<Entry>& deletionView,
                                const std::vector<Entry>& after) {
        std::string text = uidl ? "with UIDL" : "without UIDL";
        text += ", listed " + Ids(listed) + ", marked " +
                Ids(std::vector<int>(marked.begin(), marked.end())) + ", at deletion " +
                Ids(deletionView) + ", after " + Ids(after);
        if (std::getenv("SPOOLIX_SHOW_MAIL")) {
            for (const Entry& entry : deletionView) {
                text += "\n message " + std::to_string(entry.id) + ":\n" + entry.text;
            }
        }
        for (int c = 1; c < server.ConnectionCount(); ++c) {
            text += "\n connection " + std::to_string(c) + ":";
            for (const std::string& command : CommandsOf(server, c)) text += " " + command + ";";
        }
        return text;
    }

    static std::string Uid(const Entry& entry) {
        return entry.uid.empty() ? "U" + std::to_string(entry.id) : entry.uid;
    }

    Mail RandomMail() {
        Mail mail;
        const int n = m_nextId;
        const bool bare = Chance(0.1);  // none of the five headers
        auto maybe = [&](std::string value) -> std::optional<std::string> {
            if (bare || Chance(0.15)) return std::nullopt;
            return value;
        };
        mail.messageId = maybe("<" + std::to_string(n) + "@gen.example>");
        mail.subject = maybe("subject " + std::to_string(Pick(0, 3)));
        mail.from = maybe("sender" + std::to_string(Pick(0, 2)) + "@example.jp");
        mail.to = maybe("alice@example.jp");
        mail.date = maybe("Mon, 1 Dec 2026 10:00:0" + std::to_string(Pick(0, 2)) + " +0900");
        mail.foldedSubject = Chance(0.1);
        // Every message differs from every other in its header or its
        // first body line, as delivered mail does (a Received line of its
        // own): without ids, byte-identical copies cannot be told apart.
        const bool received = Chance(0.7);
        if (received) mail.extra += "Received: from relay" + std::to_string(n) + "\r\n";
        if (Chance(0.3)) mail.extra += "Status: RO\r\n";
        mail.body =
            "line " + (received ? std::to_string(Pick(0, 3)) : "u" + std::to_string(n)) + "\r\n";
        if (Chance(0.5)) mail.body += "second line\r\n";
        return mail;
    }

    // A message that agrees with mail in all five fields: another first
    // body line, another size or another header line (the same mail through
    // two lists, alert mail sent in the same second). Twins that differ only
    // past the first body line, at the same size, are the one case that
    // needs ids: they come only as exact copies, with UIDL.
    Mail TwinOf(const Mail& mail) {
        Mail twin = mail;
        const std::string unique = std::to_string(m_nextId);
        switch (Pick(0, 2)) {
            case 0:  // the same size, another first body line
                twin.body =
                    "l" + unique + twin.body.substr(std::min(twin.body.size(), unique.size() + 1));
                if (twin.body == mail.body) twin.body = "x" + twin.body.substr(1);
                break;
            case 1:  // a size of its own
                twin.body += "more" + std::string(m_nextId, '+') + "\r\n";
                break;
            case 2:
                twin.extra += "X-List: list-" + unique + "\r\n";
                break;
        }
        return twin;
    }

    Entry NewEntry(Mail mail) {
        const int id = m_nextId++;
        m_mails[id] = mail;
        return {id, mail.Text(), {}};
    }

    std::vector<Entry> RandomMailbox() {
        std::vector<Entry> mailbox;
        const int count = Pick(1, 10);
        for (int i = 0; i < count; ++i) {
            if (!mailbox.empty() && Chance(0.3)) {
                mailbox.push_back(
                    NewEntry(TwinOf(m_mails[mailbox[Pick(0, mailbox.size() - 1)].id])));
            } else {
                mailbox.push_back(NewEntry(RandomMail()));
            }
        }
        return mailbox;
    }

    // Deletions, arrivals (new mail or later copies of listed mail),
    // reorders, edits in place under the old unique-id (a new message for
    // the server), and status flips (the same message).
    void ChangeByOtherClients(std::vector<Entry>& mailbox, const std::vector<int>& listedIds) {
        const int changes = Chance(0.4) ? 0 : Pick(1, 3);
        for (int c = 0; c < changes; ++c) {
            const int at = mailbox.empty() ? -1 : Pick(0, mailbox.size() - 1);
            switch (Pick(0, 5)) {
                case 0:
                    if (at >= 0) mailbox.erase(mailbox.begin() + at);
                    break;
                case 1:
                    mailbox.push_back(NewEntry(RandomMail()));
                    break;
                case 2: {
                    // A later copy; an exact one only where ids tell it apart.
                    const int original = listedIds[Pick(0, listedIds.size() - 1)];
                    const bool exact = m_bUidl && Chance(0.5);
                    mailbox.push_back(
                        NewEntry(exact ? m_mails[original] : TwinOf(m_mails[original])));
                    break;
                }
                case 3:
                    std::shuffle(mailbox.begin(), mailbox.end(), m_rng);
                    break;
                case 4:
                    if (at >= 0) {
                        Mail edited = m_mails[mailbox[at].id];
                        EditOneField(edited);
                        const std::string uid = Uid(mailbox[at]);
                        mailbox[at] = NewEntry(edited);
                        mailbox[at].uid = uid;
                    }
                    break;
                case 5:
                    if (at >= 0) {
                        Mail& mail = m_mails[mailbox[at].id];
                        if (mail.extra.find("Status:") == std::string::npos) {
                            mail.extra = "Status: RO\r\n" + mail.extra;
                        }
                        mailbox[at].text = mail.Text();
                    }
                    break;
            }
        }
    }

    void EditOneField(Mail& mail) {
        const std::string mark = " (edited)";
        switch (Pick(0, 4)) {
            case 0:
                mail.messageId = mail.messageId.value_or("") + mark;
                break;
            case 1:
                mail.subject = mail.subject.value_or("") + mark;
                break;
            case 2:
                mail.from = mail.from.value_or("") + mark;
                break;
            case 3:
                mail.to = mail.to.value_or("") + mark;
                break;
            case 4:
                mail.date = mail.date.value_or("") + mark;
                break;
        }
    }

    std::mt19937 m_rng;
    Totals& m_totals;
    bool m_bUidl = false;
    bool m_bPipelining;
    int m_nextId = 1;
    std::map<int, Mail> m_mails;
};

class DeletionSafety : public testing::TestWithParam<bool> {};

// Run once a mode: one command at a time and pipelined.
TEST_P(DeletionSafety, RandomScenariosNeverDeleteAMessageThatWasNotMarkedAsListed) {
    const int scenarios = EnvInt("SPOOLIX_SCENARIOS", kDefaultScenarios);
    const int first = EnvInt("SPOOLIX_FIRST_SEED", 1);
    Totals totals;
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int seed = first; seed < first + scenarios; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const int partsBefore = result->total_part_count();
        Scenario(static_cast<unsigned>(seed), totals, GetParam()).Run();
        ++totals.scenarios;
        if (result->total_part_count() > partsBefore) ++totals.failing;
        if (totals.failing >= kMaxFailingScenarios) break;
    }
    RecordProperty("scenarios", totals.scenarios);
    RecordProperty("wrong_deletions", totals.wrongDeletions);
    std::printf(
        "deletion safety: seeds %d to %d, %d scenarios (%d with UIDL), %d messages deleted, "
        "%d wrong deletions\n",
        first, first + totals.scenarios - 1, totals.scenarios, totals.withUidl, totals.deleted,
        totals.wrongDeletions);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeletionSafety, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pipelined" : "OneByOne";
                         });

}  // namespace
