// What the commands end with against the fake server: each exit status, the
// lines that say why a message was kept, and what the server was left with.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "support/FakePop3Server.h"
#include "support/FreePort.h"
#include "support/ScopedEnv.h"

namespace {

using Fault = FakePop3Server::Fault;
using Entry = FakePop3Server::Entry;

// Two calls with the same n differ in the Subject line only: the Message-ID, date and body stay
// the same. The replaced message in the test of kept messages relies on this.
std::string Mail(int n, const std::string& subject) {
    return "Message-ID: <" + std::to_string(n) +
           "@example.jp>\r\nFrom: a@example.jp\r\n"
           "Date: Tue, 1 Dec 2026 09:00:00 +0900\r\nSubject: " +
           subject + "\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

// Runs the commands inside the test process against a fake server holding messages 1 to 4. A test
// reads the outcome in three places: the returned status, the captured texts m_out and m_err, and
// the entries left on the server.
class ExitStatus : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        std::vector<Entry> entries;
        for (int i = 1; i <= 4; ++i)
            entries.push_back({i, Mail(i, "subject " + std::to_string(i)), {}});
        m_server.SetEntries(entries);
    }

    CCliRequest Request(CCliRequest::Command command) const {
        CCliRequest request;
        request.server = m_server.Address();
        request.user = "alice";
        request.timeout = 5;
        request.command = command;
        request.yes = true;
        // With quiet set, a run without trouble must leave m_err empty, so text found there is an
        // error or a reason.
        request.quiet = true;
        return request;
    }

    // Replaces m_out and m_err on each call, so checks must come before the next Run. The callback
    // hands HTML back unchanged.
    int Run(const CCliRequest& request) {
        std::ostringstream out, err;
        const int status =
            RunCommand(request, out, err, [](const std::string& html) { return html; });
        m_out = out.str();
        m_err = err.str();
        return status;
    }

    // Asks the server's own entries, not the program's account of them. The ids stay with their
    // messages, while message numbers would move up after a deletion.
    std::vector<int> Left() const {
        std::vector<int> ids;
        for (const Entry& entry : m_server.Entries()) ids.push_back(entry.id);
        return ids;
    }

    // The command's output is the password for the login.
    ScopedEnv m_password{"SPOOLIX_PASSWORD_COMMAND", "echo secret"};
    FakePop3Server m_server;
    std::string m_out, m_err;
};

TEST_F(ExitStatus, ZeroWhenEverythingSelectedWasDeleted) {
    CCliRequest request = Request(CCliRequest::Command::Delete);
    // One range with both ends included: 2 and 3 go, 1 and 4 stay.
    request.selection.numbers = {{2, 3}};
    EXPECT_EQ(Run(request), kExitDone) << m_err;
    EXPECT_EQ(Left(), (std::vector<int>{1, 4}));
    EXPECT_EQ(m_err, "");  // -q
}

TEST_F(ExitStatus, ZeroWhenNothingMatchesAndNothingIsSent) {
    CCliRequest request = Request(CCliRequest::Command::Delete);
    request.selection.subject = "no such subject";
    EXPECT_EQ(Run(request), kExitDone) << m_err;
    EXPECT_EQ(Left(), (std::vector<int>{1, 2, 3, 4}));
    // The one connection is the listing's; a deletion would have opened a second.
    EXPECT_EQ(m_server.ConnectionCount(), 1);
}

// Between the listing and the deletion, message 2 becomes another message:
// it is kept, and each message kept is named with the reason.
TEST_F(ExitStatus, OneWhenASelectedMessageWasKeptWithTheReason) {
    const struct {
        const char* name;
        FakePop3Server::UidScheme ids;
        const char* reason;  // the line the deletion gives for message 2
        const char* summary;
    } cases[] = {
        // A new message under a new id: the listed one is gone.
        {"gone", FakePop3Server::UidScheme::Stored, "2番のメールはサーバーにもうありません",
         "1 message was gone already (deleted elsewhere)."},
        // Ids are message numbers: the new message has the listed one's id.
        {"changed", FakePop3Server::UidScheme::Numbers, "2番のメールが削除できません",
         "1 message was kept on the server."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before deleted message 1 and replaced message 2, so the four messages are set
        // up again.
        SetUp();
        m_server.SetUidScheme(c.ids);
        m_server.SetConnectHook([&](int connection, FakePop3Server::Lines& messages) {
            // Connections count from 0: the listing is 0, the deletion 1. Index 1 of the messages
            // is message 2.
            if (connection == 1) messages[1] = Mail(2, "another subject");
        });
        CCliRequest request = Request(CCliRequest::Command::Delete);
        request.selection.numbers = {{1, 2}};
        EXPECT_EQ(Run(request), kExitKept);
        // Message 1 was deleted; the replacement for 2 stays beside 3 and 4.
        EXPECT_EQ(m_server.Entries().size(), 3u);
        EXPECT_NE(m_err.find(c.reason), std::string::npos) << m_err;
        EXPECT_NE(m_err.find(c.summary), std::string::npos) << m_err;
        m_server.SetConnectHook({});
        m_server.Reset();
    }
}

TEST_F(ExitStatus, ThreeWhenTheLoginIsRefusedAndNothingIsDeleted) {
    // Takes the place of the fixture's command for this test, so that the server refuses the
    // password.
    ScopedEnv wrong("SPOOLIX_PASSWORD_COMMAND", "echo wrong");
    CCliRequest request = Request(CCliRequest::Command::Delete);
    request.selection.all = true;
    EXPECT_EQ(Run(request), kExitServer);
    EXPECT_EQ(Left(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(m_err.empty());  // the failure is an error: said also under -q
}

TEST_F(ExitStatus, ThreeWhenNothingListensThere) {
    CCliRequest request = Request(CCliRequest::Command::List);
    request.server = "127.0.0.1:" + std::to_string(FreePort());
    EXPECT_EQ(Run(request), kExitServer);
    EXPECT_EQ(m_out, "");
    EXPECT_FALSE(m_err.empty());
}

TEST_F(ExitStatus, ThreeWhenTheDeletionFailsBeforeQuitAndTheServerDeletesNothing) {
    // In POP3, DELE only marks a message and the removal comes with QUIT. A connection cut at DELE
    // therefore leaves all four, and the outcome is known: status 3, not 4.
    m_server.InjectFault(1, "DELE", Fault::Cut);
    CCliRequest request = Request(CCliRequest::Command::Delete);
    request.selection.all = true;
    EXPECT_EQ(Run(request), kExitServer) << m_err;
    EXPECT_EQ(Left(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_FALSE(m_err.empty());
}

TEST_F(ExitStatus, ThreeWhenAListingStopsHalfWayWhichIsStillShown) {
    // Connection 0 breaks off at the third header request, after the rows for 1 and 2 could be
    // written.
    m_server.InjectFault(0, "TOP 3", Fault::Cut);
    CCliRequest request = Request(CCliRequest::Command::List);
    request.format = CCliRequest::Format::Csv;
    EXPECT_EQ(Run(request), kExitServer);
    // The line end before the number ties the match to the start of a row, so that "2," inside a
    // field does not count.
    EXPECT_NE(m_out.find("\r\n2,"), std::string::npos) << m_out;
    EXPECT_EQ(m_out.find("\r\n3,"), std::string::npos) << m_out;
    EXPECT_NE(m_err.find("the listing is not complete"), std::string::npos) << m_err;
}

TEST_F(ExitStatus, FourWhenQuitsAnswerIsLostAndNoIdsCanTell) {
    // Without ids a later connection cannot tell which messages are gone. Together with the answer
    // lost at QUIT, this leaves the deletion neither confirmed nor denied.
    m_server.SetUidl(false);
    m_server.InjectFault(1, "QUIT", Fault::CutMidReply);
    CCliRequest request = Request(CCliRequest::Command::Delete);
    request.selection.numbers = {{1, 1}};
    EXPECT_EQ(Run(request), kExitUnknown) << m_err;
    EXPECT_NE(m_err.find("not known whether the server deleted"), std::string::npos) << m_err;
}

TEST_F(ExitStatus, SaveWritesTheWholeMessageAndShowPrintsItsText) {
    char folder[] = "/tmp/spoolix-cli-save-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so folder has to be a writable array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    CCliRequest save = Request(CCliRequest::Command::Save);
    save.number = 3;
    save.output = std::string(folder) + "/3.eml";
    EXPECT_EQ(Run(save), kExitDone) << m_err;
    std::ifstream in(save.output, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Subject: subject 3"), std::string::npos);
    EXPECT_NE(text.str().find("body 3"), std::string::npos);
    std::filesystem::remove_all(folder);

    CCliRequest show = Request(CCliRequest::Command::Show);
    show.uid = "U2";
    EXPECT_EQ(Run(show), kExitDone) << m_err;
    EXPECT_NE(m_out.find("Subject: subject 2\n"), std::string::npos) << m_out;
    EXPECT_NE(m_out.find("body 2"), std::string::npos) << m_out;

    // An id that matches nothing gives the same status as a message kept, not that of a server
    // failure.
    show.uid = "no such id";
    EXPECT_EQ(Run(show), kExitKept);
    EXPECT_NE(m_err.find("no such message"), std::string::npos);
    // Neither saving nor showing may delete anything.
    EXPECT_EQ(Left(), (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
