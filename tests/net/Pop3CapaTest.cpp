/*
 * Checks how CAPA replies and other multi-line replies are read, and how the resulting
 * capabilities are kept and looked up. Each test scripts a server, connects, and lets the client
 * read to the terminating line. What matters as much as the lines kept is where reading stops,
 * since the next reply comes over the same connection.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Capabilities.h"
#include "net/Pop3.h"
#include "support/FakePop3Server.h"

namespace {

using Lines = FakePop3Server::Lines;
using Script = FakePop3Server::Script;

struct CapaCase {
    const char* name;
    std::string reply;  // what the server sends after "CAPA"
    bool known;         // Capa's result
    Lines lines;        // the capabilities kept
};

class Pop3Capa : public testing::TestWithParam<CapaCase> {};

TEST_P(Pop3Capa, KeepsWhatTheServerListsAndGoesOnAfterIt) {
    const CapaCase& c = GetParam();
    FakePop3Server server;
    // USER is scripted after CAPA so that a reply read too far or not far enough shows up in the
    // next exchange.
    server.AddScript(
        Script().Line("+OK ready").Expect("CAPA").Send(c.reply).On("USER alice", "+OK"));
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    CCapabilities caps;
    // Must be gone afterwards even when the server refuses CAPA, or an earlier server's
    // capabilities would seem to be this one's.
    caps.Add("LEFT OVER");
    EXPECT_EQ(pop.Capa(&caps), c.known);
    EXPECT_EQ(caps.Lines(), c.lines);
    // The conversation goes on in step: the next reply is USER's.
    pop.SendAll("USER alice\r\n", 12, 0);
    EXPECT_TRUE(pop.ReadStatusLine());
    // A refused CAPA is an ordinary answer and must leave the connection open.
    EXPECT_NE(pop.m_hSocket, -1);
}

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation. ErrWithOkLater makes sure that +OK counts only at the start of the status line.
INSTANTIATE_TEST_SUITE_P(
    Replies, Pop3Capa,
    testing::Values(
        CapaCase{"Listed",
                 "+OK Capability list follows\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n",
                 true,
                 {"TOP", "UIDL", "PIPELINING"}},
        CapaCase{"WithArguments",
                 "+OK\r\nSASL PLAIN LOGIN\r\nIMPLEMENTATION x y\r\n.\r\n",
                 true,
                 {"SASL PLAIN LOGIN", "IMPLEMENTATION x y"}},
        CapaCase{"Empty", "+OK\r\n.\r\n", true, {}},
        CapaCase{"BareLineFeedsAndBlankLine", "+OK\nTOP\n\nUIDL\n.\n", true, {"TOP", "UIDL"}},
        CapaCase{"DotStuffed", "+OK\r\n..ODD\r\nTOP\r\n.\r\n", true, {".ODD", "TOP"}},
        CapaCase{"Refused", "-ERR unknown command\r\n", false, {}},
        CapaCase{"ErrWithOkLater", "-ERR no +OK here\r\n", false, {}}),
    [](const testing::TestParamInfo<CapaCase>& info) { return info.param.name; });

TEST(Capabilities, TagsCompareWithoutCaseAndOnlyAsWholeTags) {
    CCapabilities caps;
    caps.Add("pipelining");
    caps.Add("SASL PLAIN");
    caps.Add("TOPX");
    EXPECT_TRUE(caps.Has("PIPELINING"));
    EXPECT_TRUE(caps.Has("sasl"));
    EXPECT_FALSE(caps.Has("PLAIN")) << "an argument is not a tag";
    EXPECT_FALSE(caps.Has("TOP")) << "a longer tag is another tag";
    EXPECT_FALSE(caps.Has(""));
}

TEST(Capabilities, AFloodOfLinesIsBounded) {
    FakePop3Server server;
    std::string reply = "+OK\r\n";
    for (int i = 0; i < 10000; ++i) reply += "X" + std::to_string(i) + "\r\n";
    reply += "UIDL\r\n.\r\n";
    server.AddScript(Script().Line("+OK ready").Expect("CAPA").Send(reply));
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    CCapabilities caps;
    EXPECT_TRUE(pop.Capa(&caps));
    EXPECT_EQ(caps.Lines().size(), CCapabilities::kMaxLines);
    EXPECT_FALSE(caps.Has("UIDL")) << "lines past the bound are read and dropped";
}

// Two replies arrive in one send, so the first read must stop at its own terminator and leave the
// second in the buffer. The second begins with a stuffed dot, which is a line of data and not an
// end.
TEST(Pop3MultiLine, LinesLoseLineEndsAndStuffingDots) {
    FakePop3Server server;
    server.AddScript(
        Script().Line("+OK ready").Send("a\r\n..b\r\n.\r\n..\r\nc\r\n.\r\n").Send("after\r\n"));
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    Lines lines;
    pop.ReadMultiLine([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (Lines{"a", ".b"}));
    lines.clear();
    pop.ReadMultiLine([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, (Lines{".", "c"}));
}

}  // namespace
