/*
 * Checks how ReadHeaderLine cuts the received bytes into lines, whatever pieces they arrive in. A
 * case scripts what the fake server sends; Check connects, which uses up the greeting, then
 * compares the lines read one after another and, where the case names an error, the exception of
 * one more read. Bytes received beyond a line stay in the CPop3 object for the next call, so the
 * order of reads matters, and m_nRecvCount tells how many are waiting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Pop3.h"
#include "net/Thrown.h"
#include "support/FakePop3Server.h"

namespace {

using Lines = FakePop3Server::Lines;
using Script = FakePop3Server::Script;

constexpr int kSize = CPop3::kBufferSize;

// After the greeting (read by Connect), the lines ReadHeaderLine hands out,
// and the error that follows them ("" for none).
struct LineCase {
    const char* name;
    Script script;
    Lines lines;
    std::string error;
};

// The output area really has kSize bytes; outSize is only what ReadHeaderLine is told, so a small
// value tests the cut without a small allocation. A failed ASSERT leaves this function alone, and
// the cases after it still run.
void Check(const LineCase& c, int outSize = kSize) {
    FakePop3Server server;
    server.AddScript(c.script);
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 1);
    std::vector<char> out(kSize);
    for (const std::string& expected : c.lines) {
        int length = pop.ReadHeaderLine(out.data(), outSize, 1);
        ASSERT_EQ(length, static_cast<int>(expected.size())) << c.name;
        // Building the string from a char pointer stops at the NUL, so this checks the terminator
        // too. The area is reused: if "two\n" were stored without one after "one\r\n", the old
        // fifth byte would show and give "two\n\n".
        EXPECT_EQ(std::string(out.data()), expected) << c.name << ": terminated, same bytes";
    }
    if (!c.error.empty()) {
        CBlockingSocketException e = Thrown([&] { pop.ReadHeaderLine(out.data(), outSize, 1); });
        EXPECT_EQ(e.GetErrorMessage(), c.error) << c.name;
        EXPECT_NE(pop.m_hSocket, -1) << c.name << ": the socket stays open";
    }
}

TEST(Pop3ReadHeaderLine, HandsOutLinesHoweverTheyArrive) {
    // 4 bytes of "+OK ", kSize - 6 letters and 2 of line end make exactly kSize. One byte of the
    // output goes to the NUL, so kSize - 1 come back: the line feed is lost and the carriage
    // return is the last byte kept.
    const std::string longLine = "+OK " + std::string(kSize - 6, 'a') + "\r\n";  // 102400 bytes
    const LineCase cases[] = {
        {"several lines in one write, closed after them",
         Script().Send("+OK hi\r\none\r\ntwo\n\r\nthree\r\n").Cut(),
         {"one\r\n", "two\n", "\r\n", "three\r\n"},
         "ReadHeaderLine error"},
        {"a line split over writes",
         Script().Line("+OK").SendSplit({"+OK ha", "lf a li", "ne\r\n+OK next\r\n"}),
         {"+OK half a line\r\n", "+OK next\r\n"},
         ""},
        {"greeting split from its line feed",
         Script().SendSplit({"+OK hi\r", "\nnext\r\n"}),
         {"next\r\n"},
         ""},
        {"one byte at a time", Script().SendBytewise("+OK\r\n+OK slow\r\n"), {"+OK slow\r\n"}, ""},
        {"a line of exactly the buffer size",
         Script().Line("+OK").Send(longLine).Line("+OK next"),
         {longLine.substr(0, kSize - 1), "+OK next\r\n"},
         ""},
        {"connection closed in the middle of a line",
         Script().Line("+OK").Send("+OK par").Cut(),
         {},
         "ReadHeaderLine error"},
        // A line longer than the buffer is no failure: its first bytes,
        // and the rest dropped up to its end.
        {"a full buffer without a line feed, more waiting",
         Script().Line("+OK").Send(std::string(kSize, 'b')).Send("more\r\n").Line("+OK next"),
         {std::string(kSize - 1, 'b'), "+OK next\r\n"},
         ""},
        {"a full buffer without a line feed, nothing more",
         Script().Line("+OK").Send(std::string(kSize, 'b')).Stall(),
         {},
         "Receive timeout error"},
        {"a line feed missing, nothing more",
         Script().Line("+OK").Send("+OK wait").Stall(),
         {},
         "Receive timeout error"},
    };
    for (const LineCase& c : cases) Check(c);
}

TEST(Pop3ReadHeaderLine, OverLongLineIsCutToTheOutputAndDroppedWhole) {
    Check({"small output area",
           Script().Line("+OK").Send("+OK 12345\r\nnext\r\n"),
           {"+OK ", "next"},
           ""},
          5);
}

TEST(Pop3ReadHeaderLine, BytesAfterAReplyWaitForTheNextCall) {
    FakePop3Server server;
    server.AddScript(Script().Line("+OK hi").Expect("STAT").Send("+OK 4 80\r\n+OK 2 40\r\n").Stall());
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    // Both lines come in one receive: the second waits in the buffer and is
    // read without waiting for the server, which sends nothing more.
    int count = 0;
    long octets = 0;
    pop.Stat(&count, &octets);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(octets, 80);
    // The 10 bytes are "+OK 2 40\r\n", the whole second line with its line end.
    EXPECT_EQ(pop.m_nRecvCount, 10);
    std::vector<char> out(kSize);
    EXPECT_EQ(pop.ReadHeaderLine(out.data(), kSize, 5), 10);
    EXPECT_EQ(pop.m_nRecvCount, 0);
}

}  // namespace
