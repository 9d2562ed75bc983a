// The POP3 client against a real server: a private Dovecot. Without
// Dovecot these tests are skipped, or fail when CI=true.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "net/Pop3.h"
#include "net/Thrown.h"
#include "support/Dovecot.h"

namespace {

// Runs CPop3 through whole conversations with a live server, checking both what the client returns
// and what the server's mailbox holds afterwards. The fixture stores three messages before each of
// its tests, and LogIn opens a conversation on the client object the test supplies. Deletions are
// judged from outside that conversation, through RemainingIds or through Count, which logs in
// afresh. Two numberings meet here: POP3 numbers start at 1 and close up after a removal, while
// the harness ids start at 0 and stay with their message.
const std::string kPlain =
    "Message-ID: <plain@example.com>\r\nFrom: a@example.com\r\nSubject: plain\r\n\r\n"
    "hello\r\n";
// Four body lines, the second starting with a dot, so that TOP with two lines covers both the cut
// and the removal of the stuffing dot.
const std::string kRead =
    "Message-ID: <read@example.com>\r\nFrom: b@example.com\r\nStatus: RO\r\nSubject: read\r\n"
    "\r\nfirst\r\n.hidden dot\r\nthird\r\nfourth\r\n";
const std::string kLast = "Message-ID: <last@example.com>\r\nSubject: last\r\n\r\nbye\r\n";

class Pop3Dovecot : public DovecotTest {
protected:
    void SetUp() override {
        DovecotTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so without
        // this check messages would be added to a server that did not start.
        if (IsSkipped() || HasFailure()) return;
        for (const std::string& text : {kPlain, kRead, kLast}) m_dovecot.AddMessage(text);
    }
    void LogIn(CPop3& pop) {
        pop.Connect(m_dovecot.Address(), 10);
        pop.Authenticate(m_dovecot.User(), m_dovecot.Password());
    }
    int Count() {
        CPop3 pop;
        LogIn(pop);
        int count = -1;
        long octets = -1;
        pop.Stat(&count, &octets);
        pop.Quit();
        return count;
    }
};

TEST_F(Pop3Dovecot, LoginRefusedThenAccepted) {
    CPop3 pop;
    pop.Connect(m_dovecot.Address(), 10);
    CBlockingSocketException e =
        Thrown([&] { pop.Authenticate(m_dovecot.User(), m_dovecot.Password() + "x"); });
    // Only the prefix is compared, because the words after -ERR are the server's own.
    EXPECT_TRUE(e.m_strOperation.starts_with("CPop3::Authenticate()\n -ERR")) << e.m_strOperation;
    // The refused login has closed the socket, and the same object can then connect again.
    EXPECT_EQ(pop.m_hSocket, -1);
    LogIn(pop);
    pop.Quit();
}

TEST_F(Pop3Dovecot, StatListAndTopGiveTheStoredMessages) {
    CPop3 pop;
    LogIn(pop);
    int count = 0;
    long octets = 0;
    pop.Stat(&count, &octets);
    EXPECT_EQ(count, 3);
    // The stored texts end every line with CR LF, the form in which POP3 counts octets, so their
    // plain lengths add up to the STAT total.
    EXPECT_EQ(octets, static_cast<long>(kPlain.size() + kRead.size() + kLast.size()));
    long size = 0;
    pop.List(2, &size);
    EXPECT_EQ(size, static_cast<long>(kRead.size()));

    std::list<std::string> header;
    std::string body;
    // Passed to Top as the number of body lines wanted and read back as the number received.
    int lines = 2;
    pop.Top(2, &header, &lines, &body);
    EXPECT_EQ(header, (std::list<std::string>{"Message-ID: <read@example.com>\r\n",
                                              "From: b@example.com\r\n", "Status: RO\r\n",
                                              "Subject: read\r\n"}));
    EXPECT_EQ(body, "first\r\n.hidden dot\r\n") << "the stuffing dot is removed";
    EXPECT_EQ(lines, 2);

    std::list<std::string> headerOnly;
    int none = 0;
    // Here body still holds two lines of message 2, so the empty result below also shows that Top
    // replaces the old text.
    pop.Top(3, &headerOnly, &none, &body);
    EXPECT_EQ(headerOnly.size(), 2u);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(body, "");
    pop.Quit();
}

TEST_F(Pop3Dovecot, DeleAndQuitRemoveTheMessage) {
    CPop3 pop;
    LogIn(pop);
    pop.Delete(2);
    pop.Quit();
    // POP3 number 2 was harness id 1, which leaves 0 and 2.
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0, 2}));
    EXPECT_EQ(m_dovecot.RemainingMessages(), (std::vector<std::string>{kPlain, kLast}));
    EXPECT_EQ(Count(), 2);
}

TEST_F(Pop3Dovecot, DeleWithoutQuitRemovesNothing) {
    {
        CPop3 pop;
        LogIn(pop);
        pop.Delete(1);
        pop.Delete(3);
        pop.Close();
    }
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0, 1, 2}));
}

// One message added and one removed keep the count at 3, but the numbers shift: ids 1, 2 and the
// new one become POP3 messages 1, 2 and 3.
TEST_F(Pop3Dovecot, MessagesBetweenConversations) {
    EXPECT_EQ(Count(), 3);
    int added = m_dovecot.AddMessage("Subject: new\r\n\r\nx\r\n");
    EXPECT_TRUE(m_dovecot.RemoveMessage(0));
    EXPECT_FALSE(m_dovecot.RemoveMessage(0));
    CPop3 pop;
    LogIn(pop);
    int count = 0;
    long octets = 0;
    pop.Stat(&count, &octets);
    EXPECT_EQ(count, 3);
    std::list<std::string> header;
    std::string body;
    int lines = 0;
    pop.Top(3, &header, &lines, &body);
    EXPECT_EQ(header, std::list<std::string>{"Subject: new\r\n"}) << "the new message is last";
    pop.Quit();
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{1, 2, added}));
}

// POP3 numbers follow the order of adding, not the order the maildir lists
// the files in.
TEST(Dovecot, MessageOrderIsTheOrderAdded) {
    Dovecot dovecot;
    SPOOLIX_START_DOVECOT_OR_SKIP(dovecot);
    const int kCount = 25;
    for (int i = 0; i < kCount; ++i) {
        dovecot.AddMessage("Subject: " + std::to_string(i) + "\r\n\r\n");
    }
    CPop3 pop;
    pop.Connect(dovecot.Address(), 10);
    pop.Authenticate(dovecot.User(), dovecot.Password());
    for (int n = 1; n <= kCount; ++n) {
        std::list<std::string> header;
        std::string body;
        int lines = 0;
        pop.Top(n, &header, &lines, &body);
        // Message n carries the subject n - 1, from 0 for the first to 24 for the last.
        EXPECT_EQ(header, std::list<std::string>{"Subject: " + std::to_string(n - 1) + "\r\n"});
    }
    pop.Quit();
}

TEST(Dovecot, StartFailureGivesAOneLineReason) {
    const char* previous = std::getenv("SPOOLIX_DOVECOT");
    // Copied because setenv may invalidate the pointer getenv returned; previous itself then
    // serves only to tell an unset variable from an empty one.
    const std::string saved = previous != nullptr ? previous : "";
    std::string reason;
    {
        // The harness itself, pointed at a file that is not Dovecot.
        ::setenv("SPOOLIX_DOVECOT", "/nonexistent/dovecot", 1);
        Dovecot dovecot;
        EXPECT_FALSE(dovecot.Start(&reason));
    }
    if (previous != nullptr) {
        ::setenv("SPOOLIX_DOVECOT", saved.c_str(), 1);
    } else {
        ::unsetenv("SPOOLIX_DOVECOT");
    }
    EXPECT_NE(reason.find("/nonexistent/dovecot"), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
}

}  // namespace
