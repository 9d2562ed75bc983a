// Randomized deletion safety: many scenarios of a random mailbox, random
// marks, random changes by another client between the listing and the
// deletion, and a random failure at any step of the deletion pass.
//
// Whatever happens, a message leaves the server only if it was marked and
// is still the message that was listed, and afterwards the table holds
// exactly the listed records the pass did not delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "mailbox/DocFixture.h"

namespace {

using Fault = FakePop3Server::Fault;

constexpr int kScenarios = 1200;

struct Mail {
    int id;
    std::string subject;
    std::string extra;  // headers outside the identity (Status:, X-...)
    std::string Text() const { return Message(id, subject, extra); }
};

// Identity of a stored message: its Message-ID and Subject, the two fields
// the scenarios change.
std::pair<std::string, std::string> Identity(const std::string& text) {
    std::list<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end - start + 2);
        if (line == "\r\n") break;
        lines.push_back(line);
        start = end + 2;
    }
    CMailHeader record(0, 0, lines, "");
    return {record.m_strMessageId, record.m_strSubject};
}

class Scenario {
public:
    Scenario(unsigned seed, bool pipelining) : m_rng(seed), m_bPipelining(pipelining) {}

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

        std::vector<Mail> mailbox = RandomMailbox();
        server.UseMailbox(Texts(mailbox));
        doc.ConnectToServer(false);
        ASSERT_TRUE(doc.m_bConnected);
        const int listed = doc.GetMailCount();
        ASSERT_EQ(listed, static_cast<int>(mailbox.size()));

        // Marks: by hand, or every read message through Delete read mails.
        const bool deleteRead = Chance(0.2);
        std::set<std::pair<std::string, std::string>> marked;
        for (int i = 0; i < listed; ++i) {
            const CMailHeader* record = doc.GetMail(i);
            const bool mark = deleteRead ? record->m_bRead : Chance(0.4);
            if (!mark) continue;
            marked.insert({record->m_strMessageId, record->m_strSubject});
            if (!deleteRead) doc.MarkForDeletion(i);
        }
        std::vector<std::pair<std::string, std::string>> table;
        for (int i = 0; i < listed; ++i) {
            table.push_back({doc.GetMail(i)->m_strMessageId, doc.GetMail(i)->m_strSubject});
        }

        const bool foreignChange = ChangeByAnotherClient(mailbox);
        server.SetMessages(Texts(mailbox));
        const FakePop3Server::Lines before = server.Messages();

        // A failure at a random command of the deletion conversation.
        const int failAt = Pick(0, 3 * listed + 6);
        const Fault fault = std::array{Fault::Negative, Fault::Cut, Fault::CutMidReply}[Pick(0, 2)];
        int commandsSeen = 0;
        std::string failedCommand;
        server.SetFaultHook([&](int connection, const std::string& command) {
            if (connection != 1 || commandsSeen++ != failAt) return Fault::None;
            failedCommand = command;
            return fault;
        });

        if (deleteRead) {
            doc.OnEditDeleteRead();
        } else {
            doc.DeleteMarkedMail();
        }
        server.SetFaultHook(nullptr);
        const FakePop3Server::Lines after = server.Messages();

        // 1. Only marked messages that are still the listed ones are gone.
        std::multiset<std::string> removed(before.begin(), before.end());
        for (const std::string& text : after) removed.erase(removed.find(text));
        for (const std::string& text : removed) {
            EXPECT_TRUE(marked.count(Identity(text))) << "deleted a message that was not marked "
                                                         "as listed: "
                                                      << Identity(text).first;
        }
        // 2. The table keeps the listed records the server still has, and
        // drops the ones this pass deleted, unless the end of QUIT was lost.
        std::multiset<std::pair<std::string, std::string>> removedIds;
        for (const std::string& text : removed) removedIds.insert(Identity(text));
        std::vector<std::pair<std::string, std::string>> expected;
        const bool quitLost = failedCommand == "QUIT" && fault == Fault::CutMidReply;
        for (const auto& entry : table) {
            if (!quitLost && removedIds.count(entry)) continue;
            expected.push_back(entry);
        }
        std::vector<std::pair<std::string, std::string>> now;
        for (int i = 0; i < doc.GetMailCount(); ++i) {
            now.push_back({doc.GetMail(i)->m_strMessageId, doc.GetMail(i)->m_strSubject});
        }
        EXPECT_EQ(now, expected);
        if (!foreignChange && !quitLost) {
            std::vector<std::pair<std::string, std::string>> onServer;
            for (const std::string& text : after) onServer.push_back(Identity(text));
            EXPECT_EQ(now, onServer) << "the table follows the server's numbering";
        }
        // 3. No mark survives, so a later pass without marks deletes nothing.
        for (int i = 0; i < doc.GetMailCount(); ++i) EXPECT_FALSE(doc.GetMail(i)->m_bDelete);
        const FakePop3Server::Lines beforeSecond = server.Messages();
        doc.DeleteMarkedMail();
        EXPECT_EQ(server.Messages(), beforeSecond);
        EXPECT_EQ(ui.waitDepth, 0);
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_rng); }

    std::vector<Mail> RandomMailbox() {
        std::vector<Mail> mailbox;
        const int count = Pick(1, 12);
        for (int i = 0; i < count; ++i) {
            mailbox.push_back({m_nextId++, "subject " + std::to_string(Pick(0, 3)),
                               Chance(0.3) ? "Status: RO\r\n" : ""});
        }
        return mailbox;
    }

    // Deletions, arrivals, reorders and edits; true when anything changed.
    bool ChangeByAnotherClient(std::vector<Mail>& mailbox) {
        bool changed = false;
        const int changes = Chance(0.5) ? 0 : Pick(1, 3);
        for (int c = 0; c < changes; ++c) {
            switch (Pick(0, 4)) {
                case 0:
                    if (!mailbox.empty())
                        mailbox.erase(mailbox.begin() + Pick(0, mailbox.size() - 1));
                    break;
                case 1:
                    mailbox.push_back({m_nextId++, "arrived", ""});
                    break;
                case 2:
                    std::shuffle(mailbox.begin(), mailbox.end(), m_rng);
                    break;
                case 3:  // edited: another subject makes it another message
                    if (!mailbox.empty())
                        mailbox[Pick(0, mailbox.size() - 1)].subject += " (edited)";
                    break;
                case 4:  // the server flips Status: still the same message
                    if (!mailbox.empty())
                        mailbox[Pick(0, mailbox.size() - 1)].extra = "Status: RO\r\n";
                    break;
            }
            changed = true;
        }
        return changed;
    }

    static FakePop3Server::Lines Texts(const std::vector<Mail>& mailbox) {
        FakePop3Server::Lines texts;
        for (const Mail& mail : mailbox) texts.push_back(mail.Text());
        return texts;
    }

    std::mt19937 m_rng;
    bool m_bPipelining;
    int m_nextId = 1;
};

class DeletionSafety : public testing::TestWithParam<bool> {};

TEST_P(DeletionSafety, RandomScenariosNeverDeleteAnUnmarkedOrChangedMessage) {
    for (unsigned seed = 1; seed <= kScenarios; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Scenario(seed, GetParam()).Run();
        if (::testing::Test::HasFailure()) break;
    }
    RecordProperty("scenarios", kScenarios);
    std::printf("ran %d deletion scenarios\n", kScenarios);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeletionSafety, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pipelined" : "OneByOne";
                         });

}  // namespace
