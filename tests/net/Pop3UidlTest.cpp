// UIDL without argument: the numbers and unique-ids of the answer, a server
// that does not know the command, and lines that say nothing usable.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "net/BlockingSocketException.h"
#include "net/Pop3.h"
#include "support/FakePop3Server.h"

namespace {

using Script = FakePop3Server::Script;
using Entries = std::vector<std::pair<int, std::string>>;

struct UidlCase {
    const char* name;
    std::string reply;  // what the server sends after "UIDL"
    bool known;         // Uidl's result
    Entries entries;    // what it keeps
};

// Names the case in test listings (instead of its bytes).
void PrintTo(const UidlCase& c, std::ostream* out) { *out << c.name; }

class Pop3Uidl : public testing::TestWithParam<UidlCase> {};

TEST_P(Pop3Uidl, KeepsNumbersAndIdsAndGoesOnAfterTheAnswer) {
    const UidlCase& c = GetParam();
    FakePop3Server server;
    server.AddScript(Script().Line("+OK ready").Expect("UIDL").Send(c.reply).On("NOOP", "+OK"));
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    std::vector<CPop3::UidlEntry> got{{9, "left over"}};
    EXPECT_EQ(pop.Uidl(&got), c.known);
    Entries kept;
    for (const auto& entry : got) kept.emplace_back(entry.number, entry.id);
    EXPECT_EQ(kept, c.entries);
    // The conversation goes on in step: the next reply is NOOP's.
    pop.SendAll("NOOP\r\n", 6, 0);
    EXPECT_TRUE(pop.ReadStatusLine());
    EXPECT_NE(pop.m_hSocket, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Pop3Uidl,
    testing::Values(
        UidlCase{"Listing", "+OK\r\n1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7\r\n.\r\n",
                 true, Entries{{1, "whqtswO00WBw418f9t5JxYwZ"}, {2, "QhdPYR:00WBw1Ph7x7"}}},
        UidlCase{"EmptyMailbox", "+OK\r\n.\r\n", true, Entries{}},
        UidlCase{"NotKnown", "-ERR unknown command\r\n", false, Entries{}},
        // The id ends at the first white space.
        UidlCase{"Spaced", "+OK\r\n3   id.3  trailing\r\n.\r\n", true, Entries{{3, "id.3"}}},
        UidlCase{"UselessLinesSkipped",
                 "+OK\r\nnot a number\r\n4\r\n0 zero\r\n-1 minus\r\n5 five\r\n.\r\n", true,
                 Entries{{5, "five"}}}),
    [](const testing::TestParamInfo<UidlCase>& info) { return info.param.name; });

TEST(Pop3Uidl, ConnectionLostInTheAnswerIsAFailure) {
    FakePop3Server server;
    server.AddScript(Script().Line("+OK ready").Expect("UIDL").Send("+OK\r\n1 a\r\n").Cut());
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    std::vector<CPop3::UidlEntry> got;
    EXPECT_THROW(pop.Uidl(&got), CBlockingSocketException);
}

}  // namespace
