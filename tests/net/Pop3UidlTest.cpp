// UIDL without argument: the numbers and unique-ids of the answer, a server
// that does not know the command, and answers that break RFC 1939 (read to
// their end; no ids are taken from them).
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

using Answer = CPop3::UidlAnswer;

struct UidlCase {
    const char* name;
    std::string reply;  // what the server sends after "UIDL"
    int count;          // STAT's count (0: not asked)
    Answer answer;      // Uidl's result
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
    EXPECT_EQ(pop.Uidl(c.count, &got), c.answer);
    EXPECT_EQ(pop.BrokenUidl().empty(), c.answer != Answer::Broken) << pop.BrokenUidl();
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
                 2, Answer::Ids,
                 Entries{{1, "whqtswO00WBw418f9t5JxYwZ"}, {2, "QhdPYR:00WBw1Ph7x7"}}},
        UidlCase{"EmptyMailbox", "+OK\r\n.\r\n", 0, Answer::Ids, Entries{}},
        UidlCase{"NotKnown", "-ERR unknown command\r\n", 3, Answer::Refused, Entries{}},
        UidlCase{"LongestId", "+OK\r\n1 " + std::string(70, '~') + "\r\n.\r\n", 1, Answer::Ids,
                 Entries{{1, std::string(70, '~')}}},
        // What RFC 1939 does not allow: none of the ids is taken.
        UidlCase{"Spaced", "+OK\r\n3   id.3  trailing\r\n.\r\n", 3, Answer::Broken, Entries{}},
        UidlCase{"UselessLines",
                 "+OK\r\n5 five\r\nnot a number\r\n4\r\n0 zero\r\n-1 minus\r\n.\r\n", 5,
                 Answer::Broken, Entries{}},
        UidlCase{"NumberBeyondStat", "+OK\r\n1 a\r\n3 c\r\n.\r\n", 2, Answer::Broken, Entries{}},
        UidlCase{"NumberTwice", "+OK\r\n1 a\r\n1 b\r\n.\r\n", 2, Answer::Broken, Entries{}},
        UidlCase{"IdTooLong", "+OK\r\n1 " + std::string(71, 'x') + "\r\n.\r\n", 1,
                 Answer::Broken, Entries{}},
        UidlCase{"IdWithAControl", std::string("+OK\r\n1 a\x01b\r\n.\r\n"), 1, Answer::Broken,
                 Entries{}}),
    [](const testing::TestParamInfo<UidlCase>& info) { return info.param.name; });

TEST(Pop3Uidl, ConnectionLostInTheAnswerIsAFailure) {
    FakePop3Server server;
    server.AddScript(Script().Line("+OK ready").Expect("UIDL").Send("+OK\r\n1 a\r\n").Cut());
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    std::vector<CPop3::UidlEntry> got;
    EXPECT_THROW(pop.Uidl(0, &got), CBlockingSocketException);
}

// An answer that goes on without end is cut off after the count's lines and
// a thousand more: a broken answer, with the connection closed.
TEST(Pop3Uidl, AnAnswerWithoutEndIsABrokenAnswer) {
    std::string flood = "+OK\r\n";
    for (int i = 1; i <= 1200; ++i) flood += std::to_string(i) + " id" + std::to_string(i) + "\r\n";
    FakePop3Server server;
    server.AddScript(Script().Line("+OK ready").Expect("UIDL").Send(flood).Stall());
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    std::vector<CPop3::UidlEntry> got;
    try {
        pop.Uidl(10, &got);
        ADD_FAILURE() << "no failure";
    } catch (const CBlockingSocketException& e) {
        EXPECT_NE(e.m_strOperation.find("(1010)"), std::string::npos) << e.m_strOperation;
    }
    EXPECT_TRUE(pop.GetProgress().m_bBroken);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(pop.m_hSocket, -1);
}

}  // namespace
