// Randomized deletion safety. Each scenario lists a random mailbox from the
// fake server, marks at random and runs deletions while the world around
// them misbehaves. Seven kinds of scenario, each run one command at a time
// and pipelined:
//
//   classic        other clients delete, add, reorder and edit before the
//                  deletion and before the check after it; the server lies
//                  about DELE, commits only part of the deletions, loses
//                  its answer to QUIT, or fails at any command
//   user actions   a first deletion cancelled at any command (also after
//                  QUIT), then what a user does next: toggles, bulk marks,
//                  unmarking all, 受信済みメールの削除, 最新の状態に更新
//                  (F5), and another deletion
//   id schemes     servers whose unique-ids are message numbers, made from
//                  the header, new in every session, or a deleted message's
//                  id given to a look-alike
//   failing checks the conversation after QUIT refused, cut or answered
//                  wrongly, by servers that did and did not delete
//   vanishing      another client removing a message during the deletion
//                  conversation (the server then answers "-ERR ... expunged")
//   copies         deletions that keep a copy of every message first, while
//                  the server refuses RETR, cuts a copy short or fails
//                  anywhere, the disk fills up or a file call fails, the
//                  user stops the pass, and other clients act
//   selection      the messages chosen as the command line chooses them (a
//                  random selection by number, id, size, age, sender,
//                  subject and read state), the choice checked against the
//                  server's own messages, then the classic world around
//                  the pass
//
// "Wrong" is decided from the fake server's own identities of its messages,
// never from the records, and from what the user did, never from what the
// program says: a message may leave the server only when it was marked (or
// read, for 受信済みメールの削除) at the moment the deletion started, and
// a message may carry a mark only when the user marked that message.
// Besides safety, what the pass reports must agree with what the server
// did, where the server's answers can show it: no box means every message
// asked for is gone; a row leaves the list only when its message has; a
// message is named as deleted elsewhere only when it is gone; rows whose
// fate is not known are flagged and said so; counts of deleted and newly
// arrived messages are right; marks are changed by nothing but the user.
// With copies: every DELE finds a byte-exact copy of its message on the
// disk (its data and its place in new/ synced) when it reaches the server;
// copies are only of messages asked for, and nothing is left in tmp/.
//
// SPOOLIX_SCENARIOS (default kDefaultScenarios) and SPOOLIX_FIRST_SEED
// (default 1) choose the seeds; scripts/deletion-safety runs many.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "mailbox/DocFixture.h"
#include "mailbox/MessageSelection.h"
#include "support/CheckedFiles.h"
#include "support/FakeMaildrop.h"
#include "support/FileContents.h"

namespace {

using Fault = FakePop3Server::Fault;
using Entry = FakePop3Server::Entry;
using Scheme = FakePop3Server::UidScheme;

constexpr int kDefaultScenarios = 1500;
constexpr int kMaxFailingScenarios = 5;

enum class Kind { Classic, UserActions, IdSchemes, FailingChecks, Vanishing, Copies, Selection };

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Classic:
            return "Classic";
        case Kind::UserActions:
            return "UserActions";
        case Kind::IdSchemes:
            return "IdSchemes";
        case Kind::FailingChecks:
            return "FailingChecks";
        case Kind::Vanishing:
            return "Vanishing";
        case Kind::Copies:
            return "Copies";
        case Kind::Selection:
            return "Selection";
    }
    return "?";
}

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

// A message as a Maildir keeps what the server sends of it: CR LF as LF.
std::string Stored(const std::string& text) {
    const std::string wire = FakeMaildrop::WireText(text);
    std::string stored;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] != '\r' || i + 1 == wire.size() || wire[i + 1] != '\n') stored += wire[i];
    }
    return stored;
}

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

struct Totals {
    int scenarios = 0;
    int wrongDeletions = 0;
    int wrongMarks = 0;
    int deleted = 0;
    int passes = 0;
    int failing = 0;
};

// How one deletion pass is set up, and what it showed.
struct PassPlan {
    bool deleteRead = false;
    int honesty = 9;                // 0: the server keeps everything, 1: stops part way
    bool changeBeforeCheck = false;  // other clients act between QUIT and the check
    bool changeDuring = false;       // another client acts during the deletion
    // Called for each command of the deletion (relative 0) and of the check
    // (relative 1) with its index on that connection.
    std::function<Fault(int relative, int index, const std::string& command)> fault;
};

class Scenario {
public:
    // server: one for all the scenarios of a run, forgotten before each.
    Scenario(unsigned seed, Totals& totals, Kind kind, bool pipelining, FakePop3Server& server)
        : m_rng(seed), m_totals(totals), m_kind(kind), m_bPipelining(pipelining), m_server(server) {
        m_server.Reset();
    }

    void Run() {
        m_server.OfferPipelining(m_bPipelining);
        m_settings.m_strServer = m_server.Address();
        m_settings.m_strUser = "alice";
        m_settings.m_strPassword = "secret";
        m_settings.m_nTimeout = 5;
        m_settings.m_nBodyLines = Pick(0, 2);
        m_doc.OnNewDocument();
        ChooseServer();
        std::vector<Entry> mailbox = RandomMailbox();
        if (m_kind == Kind::Classic && m_bUidl && mailbox.size() > 1 && Chance(0.08)) {
            mailbox[1].uid = Uid(mailbox[0]);  // a broken server: one id for two messages
            m_bDuplicateUids = true;
        }
        m_server.SetEntries(mailbox);
        m_doc.ConnectToServer(false);
        ASSERT_TRUE(m_doc.m_bConnected);
        MapListing(mailbox);
        if (m_kind == Kind::Selection) {
            MarkBySelection();
        } else {
            MarkAtRandom(0.4);
        }

        switch (m_kind) {
            case Kind::Classic:
                RunClassic();
                break;
            case Kind::UserActions:
                RunUserActions();
                break;
            case Kind::IdSchemes:
                RunIdSchemes();
                break;
            case Kind::FailingChecks:
                RunFailingChecks();
                break;
            case Kind::Vanishing:
                RunVanishing();
                break;
            case Kind::Copies:
                RunCopies();
                break;
            case Kind::Selection:
                RunClassic();
                break;
        }
        EXPECT_EQ(m_ui.waitDepth, 0);
    }

private:
    // ---- the kinds --------------------------------------------------------

    void ChooseServer() {
        switch (m_kind) {
            case Kind::Classic:
            case Kind::UserActions:
            case Kind::Selection:
                m_bUidl = Chance(0.6);
                break;
            case Kind::IdSchemes: {
                m_bUidl = true;
                const std::array schemes{Scheme::Numbers, Scheme::Header, Scheme::PerSession,
                                         Scheme::Stored};
                m_scheme = schemes[Pick(0, 3)];
                m_bReuse = m_scheme == Scheme::Stored;
                break;
            }
            case Kind::FailingChecks:
                m_bUidl = true;
                break;
            case Kind::Vanishing:
                m_bUidl = Chance(0.8);
                break;
            case Kind::Copies:
                m_bUidl = Chance(0.6);
                m_pCopies = std::make_unique<Copies>();
                m_doc.SetFileSystem(m_pCopies->files);
                break;
        }
        m_server.SetUidl(m_bUidl);
        m_server.SetUidScheme(m_scheme);
    }

    void RunClassic() {
        ChangeByOtherClients();
        PassPlan plan;
        plan.deleteRead = Chance(0.2);
        plan.honesty = Pick(0, 9);
        plan.changeBeforeCheck = Chance(0.15);
        const int failRelative = Chance(0.85) ? 0 : 1;
        const int failAt = Chance(0.4) ? Pick(0, 3 * m_doc.GetRecordCount() + 6) : -1;
        const bool loseQuit = failAt < 0 && Chance(0.1);
        const Fault fault = std::array{Fault::Negative, Fault::Cut, Fault::CutMidReply}[Pick(0, 2)];
        const Fault lost = Chance(0.5) ? Fault::CutMidReply : Fault::Cut;
        plan.fault = [=](int relative, int index, const std::string& command) {
            if (relative == 0 && loseQuit && command == "QUIT") return lost;
            return relative == failRelative && index == failAt ? fault : Fault::None;
        };
        DeletionPass(plan);
        // A later pass with nothing marked deletes nothing.
        m_doc.ClearMarks();
        m_intent.clear();
        DeletionPass(PassPlan{});
    }

    void RunUserActions() {
        if (Chance(0.5)) ChangeByOtherClients();
        // A first deletion, cancelled at any command of its conversations.
        PassPlan first;
        first.deleteRead = Chance(0.2);
        const int cancelRelative = Chance(0.8) ? 0 : 1;
        const int cancelAt = Pick(0, 2 * m_doc.GetRecordCount() + 8);
        first.fault = [this, cancelRelative, cancelAt](int relative, int index,
                                                       const std::string& command) {
            if (relative != cancelRelative || index != cancelAt) return Fault::None;
            m_doc.CancelPass();
            // QUIT goes through (the server deletes), its answer is withheld.
            return command == "QUIT" ? Fault::Withhold : Fault::Stall;
        };
        DeletionPass(first);
        // What a user does next.
        const int actions = Pick(1, 4);
        for (int a = 0; a < actions && m_doc.m_bConnected; ++a) {
            switch (Pick(0, 5)) {
                case 0:
                case 1:
                    ToggleSome();
                    break;
                case 2:
                    MarkSameSender();
                    break;
                case 3:
                    m_doc.ClearMarks();
                    m_intent.clear();
                    break;
                case 4:
                    Refresh();
                    break;
                case 5:
                    ChangeByOtherClients();
                    break;
            }
            CheckMarks("after the user's action");
        }
        if (!m_doc.m_bConnected) return;
        PassPlan second;
        second.deleteRead = Chance(0.25);
        second.honesty = Pick(0, 9);
        DeletionPass(second);
    }

    void RunIdSchemes() {
        ChangeByOtherClients();
        if (Chance(0.3)) {
            Refresh();
            if (!m_doc.m_bConnected) return;
            ChangeByOtherClients();
        }
        PassPlan plan;
        plan.honesty = Pick(0, 9);
        plan.changeBeforeCheck = Chance(0.15);
        DeletionPass(plan);
    }

    void RunFailingChecks() {
        if (Chance(0.5)) ChangeByOtherClients();
        PassPlan plan;
        plan.honesty = std::array{0, 1, 9}[Pick(0, 2)];
        plan.changeBeforeCheck = Chance(0.2);
        const int failAt = Pick(0, 8);
        const Fault fault = std::array{Fault::Negative, Fault::Cut, Fault::CutMidReply}[Pick(0, 2)];
        const bool loseQuit = Chance(0.2);
        plan.fault = [=](int relative, int index, const std::string& command) {
            if (relative == 0 && loseQuit && command == "QUIT") return Fault::CutMidReply;
            return relative == 1 && index == failAt ? fault : Fault::None;
        };
        DeletionPass(plan);
    }

    void RunVanishing() {
        if (Chance(0.3)) ChangeByOtherClients();
        PassPlan plan;
        plan.honesty = Pick(2, 9);
        // After the opening (USER, PASS, CAPA, STAT, UIDL) another client
        // removes a message: mostly a marked one.
        const int at = Pick(5, 5 + 2 * m_doc.GetRecordCount());
        std::vector<int> marked = MarkedIdentities();
        const std::vector<int> listed = Rows();
        const int victim = !marked.empty() && Chance(0.8) ? marked[Pick(0, marked.size() - 1)]
                                                          : listed[Pick(0, listed.size() - 1)];
        plan.changeDuring = true;
        plan.fault = [this, at, victim](int relative, int index, const std::string&) {
            if (relative == 0 && index == at) m_server.Expunge(victim);
            return Fault::None;
        };
        DeletionPass(plan);
    }

    // Copies of what is deleted, while the server, the disk and the user
    // make trouble, and other clients act.
    void RunCopies() {
        if (Chance(0.5)) ChangeByOtherClients();
        PassPlan plan;
        plan.deleteRead = Chance(0.2);
        plan.honesty = Pick(0, 9);
        plan.changeBeforeCheck = Chance(0.1);
        const int records = m_doc.GetRecordCount();
        const int at = Pick(0, 3 * records + 6);
        switch (Pick(0, 5)) {
            case 0:
            case 1:  // nothing goes wrong
                break;
            case 2: {  // the server refuses or cuts something, RETR above all
                const Fault fault =
                    std::array{Fault::Negative, Fault::Cut, Fault::CutMidReply}[Pick(0, 2)];
                const bool retrOnly = Chance(0.6);
                auto seen = std::make_shared<int>(0);
                plan.fault = [=](int relative, int index, const std::string& command) {
                    if (relative != 0) return Fault::None;
                    if (retrOnly) {
                        return command.rfind("RETR", 0) == 0 && (*seen)++ == at % (records + 1)
                                   ? fault
                                   : Fault::None;
                    }
                    return index == at ? fault : Fault::None;
                };
                break;
            }
            case 3:
            case 4: {  // a file call fails, once or from then on (a full disk)
                using Call = CheckedFiles::Call;
                const Call call =
                    std::array{Call::Open,  Call::Write,  Call::Write,     Call::Fsync,
                               Call::Close, Call::Rename, Call::SyncFolder}[Pick(0, 6)];
                const int error = std::array{ENOSPC, EIO, EDQUOT}[Pick(0, 2)];
                m_pCopies->files.FailAt(call, Pick(0, records), error, Chance(0.4));
                m_pCopies->failing = true;  // in this pass or a later one
                break;
            }
            case 5: {  // the user stops the pass at any command
                plan.fault = [this, at](int relative, int index, const std::string& command) {
                    if (relative != 0 || index != at) return Fault::None;
                    m_doc.CancelPass();
                    return command == "QUIT" ? Fault::Withhold : Fault::Stall;
                };
                break;
            }
        }
        if (Chance(0.15) && records > 0) {
            // Another client removes a message during the deletion.
            const int victim = Rows()[Pick(0, records - 1)];
            const int when = Pick(5, 5 + 2 * records);
            const auto inner = plan.fault;
            plan.changeDuring = true;
            plan.fault = [this, inner, when, victim](int relative, int index,
                                                     const std::string& command) {
                if (relative == 0 && index == when) m_server.Expunge(victim);
                return inner ? inner(relative, index, command) : Fault::None;
            };
        }
        DeletionPass(plan);
        if (!m_doc.m_bConnected) return;
        // Another deletion with copies and nothing failing.
        MarkAtRandom(0.3);
        DeletionPass(PassPlan{});
    }

    // ---- the user ---------------------------------------------------------

    void MarkAtRandom(double p) {
        for (int i = 0; i < m_doc.GetRecordCount(); ++i) {
            if (Chance(p)) SetMark(i, true);
        }
    }

    // The command line's choice: a random selection, each of its criteria
    // taken from what was listed, and the marks of exactly what it selects.
    // Whether each message fits is decided again from the server's own
    // message, never from the records.
    void MarkBySelection() {
        const int rows = m_doc.GetRecordCount();
        if (rows == 0) return;
        const CMailHeader& some = *m_doc.GetMail(Pick(0, rows - 1));
        CMessageSelection selection;
        // 2026-12-01 10:00:01 +0900, the generator's dates, is 1796086801.
        const int64_t now = 1796086801 + Pick(-2, 2);
        do {
            if (Chance(0.3)) {
                const int first = Pick(1, rows);
                selection.numbers.push_back({first, Pick(first, rows)});
                if (Chance(0.3)) selection.numbers.push_back({Pick(1, rows), rows});
            }
            if (Chance(0.15) && !some.m_strUniqueId.empty()) selection.uid = some.m_strUniqueId;
            if (Chance(0.3)) selection.larger = some.m_nSize + Pick(-1, 0);
            if (Chance(0.2)) selection.smaller = some.m_nSize + Pick(0, 1);
            if (Chance(0.2)) selection.olderThan = Pick(-1, 1);
            if (Chance(0.2)) selection.newerThan = Pick(0, 3);
            if (Chance(0.3)) selection.subject = Chance(0.5) ? "SUBJECT " + std::to_string(Pick(0, 3)) : "bJe";
            if (Chance(0.2)) selection.from = "SENDER" + std::to_string(Pick(0, 2));
            if (Chance(0.2)) selection.read = true;
            if (Chance(0.1)) selection.all = true;
        } while (!selection.HasCriterion());
        const std::vector<int> chosen = SelectRecords(m_doc.m_MailArray, selection, now);
        for (int i = 0; i < rows; ++i) {
            const int id = m_identity.at(m_doc.GetMail(i));
            const bool expected = FitsSelection(selection, id, i + 1, now);
            const bool selected = std::find(chosen.begin(), chosen.end(), i) != chosen.end();
            EXPECT_EQ(selected, expected) << "message " << id << " at number " << i + 1;
            if (selected) SetMark(i, true);
        }
    }

    // Whether the server's message id, listed at number, fits the selection.
    bool FitsSelection(const CMessageSelection& selection, int id, int number, int64_t now) const {
        const Mail& mail = m_mails.at(id);
        const std::string text = mail.Text();
        const auto lower = [](std::string value) {
            for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return value;
        };
        if (!selection.numbers.empty() &&
            std::none_of(selection.numbers.begin(), selection.numbers.end(),
                         [&](const CNumberRange& r) { return number >= r.first && number <= r.last; })) {
            return false;
        }
        if (selection.uid && m_doc.GetMail(number - 1)->m_strUniqueId != *selection.uid) return false;
        const int64_t size = static_cast<int64_t>(FakeMaildrop::WireText(text).size());
        if (selection.larger && !(size > *selection.larger)) return false;
        if (selection.smaller && !(size < *selection.smaller)) return false;
        if (selection.read && text.find("Status: RO\r\n") == std::string::npos) return false;
        if (selection.olderThan || selection.newerThan) {
            if (!mail.date) return false;
            // "Mon, 1 Dec 2026 10:00:0s +0900"
            const int64_t age = now - (1796086800 + ((*mail.date)[mail.date->size() - 7] - '0'));
            if (selection.olderThan && !(age > *selection.olderThan)) return false;
            if (selection.newerThan && !(age < *selection.newerThan)) return false;
        }
        if (selection.subject &&
            (!mail.subject || lower(*mail.subject).find(lower(*selection.subject)) == std::string::npos)) {
            return false;
        }
        if (selection.from &&
            (!mail.from || lower(*mail.from).find(lower(*selection.from)) == std::string::npos)) {
            return false;
        }
        return true;
    }

    void SetMark(int index, bool marked) {
        m_doc.SetMark(index, marked);
        const int id = m_identity.at(m_doc.GetMail(index));
        if (marked) {
            m_intent.insert(id);
        } else {
            m_intent.erase(id);
        }
    }

    void ToggleSome() {
        const int rows = m_doc.GetRecordCount();
        if (rows == 0) return;
        for (int t = Pick(1, 3); t > 0; --t) {
            const int index = Pick(0, rows - 1);
            SetMark(index, !m_doc.IsMarked(index));
        }
    }

    void MarkSameSender() {
        const int rows = m_doc.GetRecordCount();
        if (rows == 0) return;
        const std::string from = m_doc.GetMail(Pick(0, rows - 1))->m_strFrom;
        for (int i = 0; i < rows; ++i) {
            if (m_doc.GetMail(i)->m_strFrom == from) SetMark(i, true);
        }
    }

    // 最新の状態に更新: marks may go only to the messages the user marked.
    void Refresh() {
        const std::vector<Entry> view = m_server.Entries();
        if (!m_doc.RefreshMail()) return;  // failed (the list stays) or empty
        MapListing(view);
        for (int id : MarkedIdentities()) {
            if (!m_intent.count(id)) {
                ++m_totals.wrongMarks;
                ADD_FAILURE() << "F5 marked message " << id << ", which the user never marked";
            }
        }
        // Marks it dropped are gone from the list: the user sees that.
        const std::vector<int> marked = MarkedIdentities();
        m_intent = std::set<int>(marked.begin(), marked.end());
    }

    // The marks the list shows are exactly what the user set on the
    // messages still listed.
    void CheckMarks(const char* when) {
        const std::vector<int> marked = MarkedIdentities();
        std::set<int> expected;
        for (int id : Rows()) {
            if (m_intent.count(id)) expected.insert(id);
        }
        if (std::set<int>(marked.begin(), marked.end()) != expected) {
            ++m_totals.wrongMarks;
            ADD_FAILURE() << "marks " << Ids(marked) << " " << when << ", the user's "
                          << Ids(std::vector<int>(expected.begin(), expected.end()));
        }
    }

    // ---- a deletion and its oracle -----------------------------------------

    void DeletionPass(const PassPlan& plan) {
        ++m_totals.passes;
        CheckMarks("before the deletion");
        const std::vector<int> rowsBefore = Rows();
        const std::vector<int> marksBefore = MarkedIdentities();
        std::set<int> confirmed;
        for (int i = 0; i < m_doc.GetRecordCount(); ++i) {
            const bool asked = plan.deleteRead ? m_doc.GetMail(i)->m_bRead : m_doc.IsMarked(i);
            if (asked) confirmed.insert(m_identity.at(m_doc.GetMail(i)));
        }
        const int deletion = m_server.ConnectionCount();
        const std::vector<Entry> atDeletion = m_server.Entries();
        std::set<const CMailHeader*> flaggedBefore;
        std::map<const CMailHeader*, int> numberBefore;
        for (int i = 0; i < m_doc.GetRecordCount(); ++i) {
            if (m_doc.GetMail(i)->m_bUnconfirmed) flaggedBefore.insert(m_doc.GetMail(i));
            numberBefore[m_doc.GetMail(i)] = m_doc.GetMail(i)->m_nNumber;
        }
        // Nothing changed since the listing the rows come from.
        const bool asListed =
            atDeletion.size() == rowsBefore.size() &&
            std::equal(atDeletion.begin(), atDeletion.end(), rowsBefore.begin(),
                       [this](const Entry& e, int id) { return e.id == id && e.text == m_texts[id]; });

        const bool filesFail = m_pCopies && m_pCopies->failing;
        if (m_pCopies) {
            m_doc.SetCopyChoice({true, m_pCopies->Folder()});
            if (plan.deleteRead)
                m_ui.confirmAnswers = {FakeUi::CopyAnswer{true, m_pCopies->Folder()}};
            for (const Entry& entry : atDeletion) {
                if (confirmed.count(entry.id)) m_pCopies->asked.insert(Stored(entry.text));
            }
        }
        std::vector<int> delesWithoutCopy;
        std::mutex delesMutex;

        std::set<int> removedByUs;
        m_server.SetCommitHook([&](int connection, const std::vector<int>& ids) {
            std::vector<int> removed = ids;
            if (connection == deletion && plan.honesty == 0) removed.clear();
            if (connection == deletion && plan.honesty == 1) removed.resize(removed.size() / 2);
            removedByUs.insert(removed.begin(), removed.end());
            return removed;
        });
        std::vector<Entry> checkView;
        m_server.SetEntriesHook([&](int connection, std::vector<Entry>& entries) {
            if (connection == deletion + 1 && plan.changeBeforeCheck) ChangeByOtherClients(entries);
        });
        std::map<int, int> seen;
        std::string faulted;
        bool fetchLie = false;
        bool uidlRefused = false;  // the deletion went on without ids
        m_server.SetFaultHook([&](int connection, const std::string& command) {
            const int relative = connection - deletion;
            if (m_pCopies && relative == 0 && command.rfind("DELE ", 0) == 0) {
                // The copy must be on the disk when its DELE arrives.
                const int number = std::atoi(command.c_str() + 5);
                if (number >= 1 && number <= static_cast<int>(atDeletion.size()) &&
                    !m_pCopies->HasDurableCopy(Stored(atDeletion[number - 1].text))) {
                    std::lock_guard lock(delesMutex);
                    delesWithoutCopy.push_back(atDeletion[number - 1].id);
                }
            }
            if (!plan.fault || relative < 0 || relative > 1) return Fault::None;
            const Fault fault = plan.fault(relative, seen[connection]++, command);
            if (fault != Fault::None) {
                faulted += " " + command + "@" + std::to_string(relative);
                // A negative LIST or TOP is the server's word that the
                // message is gone: here a lie.
                if (fault == Fault::Negative && relative == 0 &&
                    (command.rfind("LIST", 0) == 0 || command.rfind("TOP", 0) == 0)) {
                    fetchLie = true;
                }
                uidlRefused |= relative == 0 && command == "UIDL";
            }
            return fault;
        });

        const size_t boxesBefore = m_ui.boxes.size();
        if (plan.deleteRead) {
            m_doc.OnEditDeleteRead();
        } else {
            m_doc.DeleteMarkedMail();
        }
        // The pass has hung up every connection; their sessions may still
        // be reading its last commands and calling the hooks, which must
        // not reach the next pass (a cancel, say).
        m_server.JoinConnections();
        m_server.SetFaultHook(nullptr);
        m_server.SetEntriesHook(nullptr);
        m_server.SetCommitHook(nullptr);

        const std::vector<Entry> after = m_server.Entries();
        std::string box;
        std::string lead;
        for (size_t i = boxesBefore; i < m_ui.boxes.size(); ++i) {
            const std::string text = SjisToUtf8(m_ui.boxes[i].text);
            if (lead.empty()) lead = text.substr(0, text.find("\r\n"));
            box += text;
        }
        const std::string status =
            m_ui.statusTexts.empty() ? "" : SjisToUtf8(m_ui.statusTexts.back());
        SCOPED_TRACE(Describe(deletion, rowsBefore, confirmed, atDeletion, after) +
                     "\n faults:" + (faulted.empty() ? " none" : faulted) +
                     (filesFail ? ", file calls fail" : "") + ", honesty " +
                     std::to_string(plan.honesty) + ", box: " + box);

        std::set<int> onServer;
        for (const Entry& entry : after) onServer.insert(entry.id);
        const bool honest = plan.honesty > 1;
        // Ids that stay with their messages: the check after QUIT sees
        // what the server really did.
        const bool stableIds =
            m_bUidl && m_scheme == Scheme::Stored && !m_bDuplicateUids && !uidlRefused;
        const bool visible = !fetchLie && (honest || stableIds);

        // 1. Nothing leaves the server that was not asked for at the start.
        for (int id : removedByUs) {
            if (!confirmed.count(id)) {
                ++m_totals.wrongDeletions;
                ADD_FAILURE() << "deleted message " << id << ", which was not asked for";
            }
        }
        m_totals.deleted += static_cast<int>(removedByUs.size());

        // 1a. With copies: every DELE found its message's copy on the disk;
        // every message deleted has its copy, byte for byte; copies are only
        // of messages asked for, and tmp/ holds nothing.
        if (m_pCopies) {
            for (int id : delesWithoutCopy) {
                ++m_totals.wrongDeletions;
                ADD_FAILURE() << "DELE of message " << id << " without its copy on the disk";
            }
            for (int id : removedByUs) {
                for (const Entry& entry : atDeletion) {
                    if (entry.id == id && !m_pCopies->HasDurableCopy(Stored(entry.text))) {
                        ADD_FAILURE() << "message " << id << " deleted, no copy of it kept";
                    }
                }
            }
            for (const std::string& file : FilesIn(m_pCopies->Folder() + "/new")) {
                EXPECT_TRUE(m_pCopies->asked.count(FileContents(file)))
                    << "a copy of a message that was not asked for: " << file;
            }
            EXPECT_TRUE(FilesIn(m_pCopies->Folder() + "/tmp").empty()) << "left in tmp/";
        }

        // 2. No box means every message asked for is gone.
        if (box.empty() && visible) {
            for (int id : confirmed) {
                EXPECT_FALSE(onServer.count(id))
                    << "no box, but message " << id << " is still on the server";
            }
        }

        // 3. A row leaves only with its message; no row appears.
        const std::vector<int> rowsAfter = Rows();
        for (int id : rowsAfter) {
            EXPECT_NE(std::find(rowsBefore.begin(), rowsBefore.end(), id), rowsBefore.end())
                << "a row for message " << id << ", which was not listed";
        }
        if (visible) {
            for (int id : rowsBefore) {
                if (onServer.count(id) &&
                    std::find(rowsAfter.begin(), rowsAfter.end(), id) == rowsAfter.end()) {
                    ADD_FAILURE() << "row of message " << id << " dropped, the server has it";
                }
            }
        }

        // 4. "Deleted elsewhere" only of messages that are gone.
        if (!fetchLie) {
            static const std::regex kElsewhere(" (\\d+)番のメールはサーバーにもうありません");
            for (std::sregex_iterator it(box.begin(), box.end(), kElsewhere), end; it != end;
                 ++it) {
                const int row = std::stoi((*it)[1]);
                ASSERT_LE(row, static_cast<int>(rowsBefore.size()));
                EXPECT_FALSE(onServer.count(rowsBefore[row - 1]))
                    << "message " << rowsBefore[row - 1]
                    << " named as deleted elsewhere is still there";
            }
        }

        // 5. A flagged row got DELE, and the box says its fate is not known.
        std::set<int> deleSent;
        for (const std::string& command : CommandsOf(m_server, deletion)) {
            if (command.rfind("DELE ", 0) != 0) continue;
            const int number = std::atoi(command.c_str() + 5);
            if (number >= 1 && number <= static_cast<int>(atDeletion.size())) {
                deleSent.insert(atDeletion[number - 1].id);
            }
        }
        bool flagged = false;
        for (int i = 0; i < m_doc.GetRecordCount(); ++i) {
            const CMailHeader* record = m_doc.GetMail(i);
            if (!record->m_bUnconfirmed || flaggedBefore.count(record)) continue;
            flagged = true;
            EXPECT_TRUE(deleSent.count(m_identity.at(record)))
                << "row " << i + 1 << " flagged without DELE";
        }
        if (flagged) {
            EXPECT_NE(lead.find("確かめられませんでした"), std::string::npos) << lead;
        }

        // 6. Counts that the box and the status line give are right.
        static const std::regex kDeleted("^(\\d+) 通のメールを削除しました");
        std::smatch match;
        if (visible && std::regex_search(lead, match, kDeleted)) {
            int gone = 0;
            for (int id : confirmed) gone += !onServer.count(id);
            EXPECT_LE(std::stoi(match[1]), gone) << "more deleted than are gone";
        }
        static const std::regex kArrivals("新しいメールが(\\d+)個届いています");
        if (!fetchLie && std::regex_search(status, match, kArrivals)) {
            // Messages no row stands for; a row may stand for an exact copy
            // of its message, or for one another client removed after the
            // conversation's last look.
            int unlisted = 0;
            for (const Entry& entry : after) {
                unlisted += std::find(rowsAfter.begin(), rowsAfter.end(), entry.id) == rowsAfter.end();
            }
            const int arrivals = std::stoi(match[1]);
            EXPECT_LE(arrivals, unlisted) << "arrivals counted";
            EXPECT_GE(arrivals, static_cast<int>(after.size()) - static_cast<int>(rowsAfter.size()))
                << "arrivals counted";
        }

        // 8. With nothing changed and nothing failing, everything asked for
        // goes, and no box is shown: safety is not bought by refusing.
        // (Ids that are new in every session are set aside only when at
        // least two listed messages show they are the same.)
        // (An empty mailbox is "smaller than the list" whatever the list.)
        const bool renewedAlone = m_scheme == Scheme::PerSession && rowsBefore.size() < 2;
        if (asListed && !atDeletion.empty() && honest && faulted.empty() && !filesFail &&
            !plan.changeBeforeCheck && !plan.changeDuring && !renewedAlone) {
            EXPECT_TRUE(box.empty()) << "refused with nothing changed";
            for (int id : confirmed) {
                EXPECT_TRUE(removedByUs.count(id)) << "message " << id << " asked for, not deleted";
            }
        }

        // 9. A row the pass looked at and gave a new number stands for the
        // message at that number (the same one, or one with its content: a
        // copy, or one the server gave a new id). (The others are placed by
        // their ids alone: nothing better is known of them without fetching
        // every message.) When nothing got DELE there is no look after QUIT:
        // what another client changed during the pass after the pass's last
        // look at it (a message removed that the pass never fetched again)
        // cannot be known, so the numbers are those of the pass's own view.
        const bool unseenChange = plan.changeDuring && deleSent.empty();
        for (int i = 0; i < m_doc.GetRecordCount() && !unseenChange; ++i) {
            const CMailHeader* record = m_doc.GetMail(i);
            const auto before = numberBefore.find(record);
            if (before == numberBefore.end() || before->second == record->m_nNumber) continue;
            if (fetchLie || !confirmed.count(m_identity.at(record))) continue;
            const int number = record->m_nNumber;
            ASSERT_TRUE(number >= 1 && number <= static_cast<int>(after.size()))
                << "row " << i + 1 << " renumbered to " << number;
            const Entry& there = after[number - 1];
            EXPECT_TRUE(there.id == m_identity.at(record) ||
                        SameContent(there.text, m_texts.at(m_identity.at(record))))
                << "row " << i + 1 << " (message " << m_identity.at(record) << ") renumbered to "
                << number << ", which holds message " << there.id;
        }

        // 7. A pass changes no mark: those of the rows left are as they were.
        std::set<int> marksKept;
        for (int id : marksBefore) {
            if (std::find(rowsAfter.begin(), rowsAfter.end(), id) != rowsAfter.end()) {
                marksKept.insert(id);
            }
        }
        const std::vector<int> marksAfter = MarkedIdentities();
        EXPECT_EQ(std::set<int>(marksAfter.begin(), marksAfter.end()), marksKept)
            << "the marks after the pass";
        std::set<int> intent;
        for (int id : rowsAfter) {
            if (m_intent.count(id)) intent.insert(id);
        }
        m_intent = intent;
        EXPECT_EQ(m_ui.waitDepth, 0);
    }

    // ---- bookkeeping ------------------------------------------------------

    // The records of the listing just made are the messages of view.
    void MapListing(const std::vector<Entry>& view) {
        m_identity.clear();
        ASSERT_EQ(m_doc.GetMailCount(), static_cast<int>(view.size()));
        for (int i = 0; i < m_doc.GetRecordCount(); ++i) {
            m_identity[m_doc.GetMail(i)] = view[i].id;
            m_texts[view[i].id] = view[i].text;
        }
    }

    // Two texts of one message: the same apart from the status lines a
    // server rewrites.
    static bool SameContent(const std::string& a, const std::string& b) {
        auto strip = [](const std::string& text) {
            std::string kept;
            size_t start = 0;
            while (start < text.size()) {
                const size_t end = std::min(text.find("\r\n", start), text.size());
                const std::string line = text.substr(start, end - start);
                if (line.rfind("Status:", 0) != 0) kept += line + "\n";
                start = end + 2;
            }
            return kept;
        };
        return strip(a) == strip(b);
    }

    std::vector<int> Rows() const {
        std::vector<int> rows;
        for (int i = 0; i < m_doc.GetRecordCount(); ++i) {
            const auto it = m_identity.find(m_doc.GetMail(i));
            rows.push_back(it == m_identity.end() ? -1 : it->second);
        }
        return rows;
    }

    std::vector<int> MarkedIdentities() const {
        std::vector<int> marked;
        const std::vector<int> rows = Rows();
        for (int i = 0; i < m_doc.GetRecordCount(); ++i) {
            if (m_doc.IsMarked(i)) marked.push_back(rows[i]);
        }
        return marked;
    }

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }
    int Pick(int low, size_t high) { return Pick(low, static_cast<int>(high)); }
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
    std::string Describe(int deletion, const std::vector<int>& rows, const std::set<int>& asked,
                         const std::vector<Entry>& atDeletion,
                         const std::vector<Entry>& after) const {
        static const char* const kSchemes[] = {"stored", "numbers", "header", "per session"};
        std::string text = std::string(KindName(m_kind)) + (m_bUidl ? ", with UIDL (" : ", without UIDL (") +
                           kSchemes[static_cast<int>(m_scheme)] + ")" + ", rows " + Ids(rows) +
                           ", asked for " + Ids(std::vector<int>(asked.begin(), asked.end())) +
                           ", at deletion " + Ids(atDeletion) + ", after " + Ids(after);
        if (std::getenv("SPOOLIX_SHOW_MAIL")) {
            for (const Entry& entry : atDeletion) {
                text += "\n message " + std::to_string(entry.id) + " (" + Uid(entry) + "):\n" +
                        entry.text;
            }
        }
        for (int c = std::max(1, deletion - 2); c < m_server.ConnectionCount(); ++c) {
            text += "\n connection " + std::to_string(c) + ":";
            for (const std::string& command : CommandsOf(m_server, c)) text += " " + command + ";";
        }
        return text;
    }

    static std::string Uid(const Entry& entry) {
        return entry.uid.empty() ? "U" + std::to_string(entry.id) : entry.uid;
    }

    // ---- the generator ----------------------------------------------------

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
        // The command line's --subject folds case: subjects differ in it.
        if (m_kind == Kind::Selection && mail.subject && Chance(0.5)) {
            (*mail.subject)[0] = 'S';
            if (Chance(0.5)) (*mail.subject)[1] = 'U';
        }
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
    // two lists, alert mail sent in the same second, a cron mail with
    // another result). Twins that differ only past the first body line, at
    // the same size, are the one case that needs ids: they come only as
    // exact copies, with stable ids.
    Mail TwinOf(const Mail& mail) {
        Mail twin = mail;
        const std::string unique = std::to_string(m_nextId);
        switch (Pick(0, 3)) {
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
            case 3: {  // the same size, another header line (a relay of its own)
                const size_t at = twin.extra.find("relay");
                const size_t end = at == std::string::npos ? at : twin.extra.find("\r\n", at);
                if (at != std::string::npos && end - at > unique.size() + 1) {
                    std::string relay = "r" + unique;
                    relay.resize(end - at, 'z');
                    twin.extra.replace(at, end - at, relay);
                } else {
                    twin.extra += "X-List: list-" + unique + "\r\n";
                }
                break;
            }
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

    void ChangeByOtherClients() {
        std::vector<Entry> entries = m_server.Entries();
        ChangeByOtherClients(entries);
        m_server.SetEntries(entries);
    }

    // Deletions, arrivals (new mail, later copies of listed mail, look-alikes
    // that take a deleted message's id), reorders, edits in place under the
    // old unique-id (a new message for the server), and status flips (the
    // same message).
    void ChangeByOtherClients(std::vector<Entry>& mailbox) {
        const int changes = Chance(0.4) ? 0 : Pick(1, 3);
        for (int c = 0; c < changes; ++c) {
            const int at = mailbox.empty() ? -1 : Pick(0, mailbox.size() - 1);
            switch (Pick(0, m_bReuse ? 6 : 5)) {
                case 0:
                    if (at >= 0) mailbox.erase(mailbox.begin() + at);
                    break;
                case 1:
                    mailbox.push_back(NewEntry(RandomMail()));
                    break;
                case 2: {
                    // A later copy; an exact one only where ids tell it apart.
                    if (m_mails.empty()) break;
                    const int original = Pick(1, m_nextId - 1);
                    const bool exact = ExactCopiesAllowed() && Chance(0.5);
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
                case 6:
                    // A deleted message's id given to a look-alike (a
                    // maildir file name used again).
                    if (at >= 0) {
                        const std::string uid = Uid(mailbox[at]);
                        Entry lookAlike = NewEntry(TwinOf(m_mails[mailbox[at].id]));
                        lookAlike.uid = uid;
                        mailbox.erase(mailbox.begin() + at);
                        mailbox.push_back(lookAlike);
                    }
                    break;
            }
        }
    }

    // Byte-identical copies are told apart only by ids that stay with
    // their messages; no client can do it otherwise.
    bool ExactCopiesAllowed() const { return m_bUidl && m_scheme == Scheme::Stored; }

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

    // The Maildir the copies go to, through file calls that can fail.
    struct Copies {
        // In memory where the system has a file system there: the syncs of
        // thousands of scenarios would cost minutes on a disk, and what
        // reached the disk is followed by the file calls all the same.
        struct Dir {
            Dir() {
                std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
                std::string templ = base + "/spoolix-safety-XXXXXX";
                path = ::mkdtemp(templ.data()) ? templ : "";
            }
            ~Dir() {
                std::error_code error;
                if (!path.empty()) std::filesystem::remove_all(path, error);
            }
            const std::string& Path() const { return path; }
            std::string path;
        } dir;
        CheckedFiles files;
        std::set<std::string> asked;  // the stored texts of the messages asked for
        bool failing = false;         // a file call was set to fail
        std::string Folder() const { return dir.Path() + "/deleted"; }
        bool HasDurableCopy(const std::string& stored) const {
            for (const std::string& file : FilesIn(Folder() + "/new")) {
                if (files.IsDurable(file) && FileContents(file) == stored) return true;
            }
            return false;
        }
    };

    std::mt19937 m_rng;
    Totals& m_totals;
    Kind m_kind;
    bool m_bPipelining;
    FakePop3Server& m_server;
    CSettings m_settings;
    FakeUi m_ui;
    CSpoolixDoc m_doc{m_settings, m_ui};
    bool m_bUidl = false;
    Scheme m_scheme = Scheme::Stored;
    bool m_bReuse = false;
    bool m_bDuplicateUids = false;
    int m_nextId = 1;
    std::map<int, Mail> m_mails;
    std::map<const CMailHeader*, int> m_identity;  // record -> the server's identity
    std::map<int, std::string> m_texts;            // identity -> the text it was listed with
    std::set<int> m_intent;                        // the messages the user marked
    std::unique_ptr<Copies> m_pCopies;             // for the kind with copies
};

struct Mode {
    Kind kind;
    bool pipelining;
};

void PrintTo(const Mode& mode, std::ostream* out) {
    *out << KindName(mode.kind) << (mode.pipelining ? ", pipelined" : ", one by one");
}

class DeletionSafety : public testing::TestWithParam<Mode> {};

TEST_P(DeletionSafety, RandomScenariosNeverDeleteOrMarkAMessageTheUserDidNotMark) {
    const int scenarios = EnvInt("SPOOLIX_SCENARIOS", kDefaultScenarios);
    const int first = EnvInt("SPOOLIX_FIRST_SEED", 1);
    Totals totals;
    const ::testing::TestResult* result =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    FakePop3Server server;
    for (int seed = first; seed < first + scenarios; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const int partsBefore = result->total_part_count();
        Scenario(static_cast<unsigned>(seed), totals, GetParam().kind, GetParam().pipelining,
                 server)
            .Run();
        ++totals.scenarios;
        if (result->total_part_count() > partsBefore) ++totals.failing;
        if (totals.failing >= kMaxFailingScenarios) break;
    }
    RecordProperty("scenarios", totals.scenarios);
    RecordProperty("wrong_deletions", totals.wrongDeletions);
    std::printf(
        "deletion safety (%s, %s): seeds %d to %d, %d scenarios, %d passes, %d messages deleted, "
        "%d wrong deletions, %d wrong marks\n",
        KindName(GetParam().kind), GetParam().pipelining ? "pipelined" : "one by one", first,
        first + totals.scenarios - 1, totals.scenarios, totals.passes, totals.deleted,
        totals.wrongDeletions, totals.wrongMarks);
}

std::vector<Mode> AllModes() {
    std::vector<Mode> modes;
    for (Kind kind : {Kind::Classic, Kind::UserActions, Kind::IdSchemes, Kind::FailingChecks,
                      Kind::Vanishing, Kind::Copies, Kind::Selection}) {
        for (bool pipelining : {false, true}) modes.push_back({kind, pipelining});
    }
    return modes;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeletionSafety, testing::ValuesIn(AllModes()),
                         [](const testing::TestParamInfo<Mode>& info) {
                             return std::string(KindName(info.param.kind)) +
                                    (info.param.pipelining ? "Pipelined" : "OneByOne");
                         });

}  // namespace
