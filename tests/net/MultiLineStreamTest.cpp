/*
 * Checks that dot-stuffed POP3 data is turned back into the original message, first on plain
 * strings and then over a connection to a scripted server. The string tests run a table of cases
 * through one unstuffer, cut into pieces at many positions, and compare the message, the bytes
 * taken and whether the end was seen. The connection tests read the status line first, because
 * ReadMultiLineData starts at the data, and what follows the terminator must still be there for
 * the next read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "net/MultiLineStream.h"
#include "net/Pop3.h"
#include "net/Thrown.h"
#include "support/FakePop3Server.h"

namespace {

using Script = FakePop3Server::Script;

// The bytes of a reply's data, the message they carry, and what follows
// the terminating line (the next reply).
struct StuffedCase {
    const char* name;
    std::string wire;
    std::string message;
    // Must not be taken: these bytes belong to whoever reads the next reply.
    std::string after;
    // False where the data stops before a complete terminating line.
    bool ends = true;
};

// A dot at the start of a line is dropped unless the line end follows it directly. So .\rX loses
// its dot but keeps the CR, which had to be held back until the X showed that this was no
// terminator. In the last case the final .\r is taken but not delivered: 7 bytes in, 5 out.
const StuffedCase kCases[] = {
    {"plain lines", "one\r\ntwo\r\n.\r\n", "one\r\ntwo\r\n", ""},
    {"an empty message", ".\r\n", "", ""},
    {"a stuffed line", "..hidden\r\n.\r\n", ".hidden\r\n", ""},
    {"a line that is a dot", "..\r\n.\r\n", ".\r\n", ""},
    {"a line of two dots", "...\r\n.\r\n", "..\r\n", ""},
    {"dots inside a line stay", "a.\r\n.b.\r\n.\r\n", "a.\r\nb.\r\n", ""},
    {"the next reply stays", "x\r\n.\r\n+OK next\r\n", "x\r\n", "+OK next\r\n"},
    {"bare line feeds", "one\ntwo\n.\n+OK", "one\ntwo\n", "+OK"},
    {"a dot and a CR that do not end it", ".\rX\r\n.\r\n", "\rX\r\n", ""},
    {"a CR inside a line", "a\rb\r\n.\r\n", "a\rb\r\n", ""},
    {"a dot before CR CR LF", ".\r\r\n.\r\n", "\r\r\n", ""},
    {"binary bytes", std::string("\0\xff\x80\r\n", 5) + ".\r\n", std::string("\0\xff\x80\r\n", 5),
     ""},
    {"a line longer than any buffer", std::string(300000, 'z') + "\r\n.\r\n",
     std::string(300000, 'z') + "\r\n", ""},
    {"a terminator that never comes", "one\r\n.two\r\n", "one\r\ntwo\r\n", "", false},
    {"the terminator cut before its LF", "one\r\n.\r", "one\r\n", "", false},
};

struct Fed {
    std::string message;
    size_t taken = 0;
    bool ended = false;
};

// The cuts are ascending offsets into the wire. One unstuffer sees all the pieces, so its state
// has to survive each cut, even one between the dot, CR and LF of the terminator. A cut at 0 or at
// the full size gives an empty piece, which must change nothing.
Fed FeedPieces(const std::string& wire, const std::vector<size_t>& cuts) {
    CDotUnstuffer unstuffer;
    Fed fed;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(wire.size());
    for (size_t to : ends) {
        const std::string_view piece(wire.data() + from, to - from);
        const size_t taken =
            unstuffer.Feed(piece, [&](std::string_view bytes) { fed.message.append(bytes); });
        // Feed may take less than the whole piece only when it has met the terminator; otherwise
        // bytes would be lost without notice.
        EXPECT_TRUE(taken == piece.size() || unstuffer.Ended()) << "stopped early";
        fed.taken += taken;
        from = to;
    }
    fed.ended = unstuffer.Ended();
    // Delivered counts bytes handed to the sink, not bytes taken: ..\r\n.\r\n takes 7 and delivers
    // 3.
    EXPECT_EQ(unstuffer.Delivered(), fed.message.size());
    return fed;
}

void ExpectFed(const StuffedCase& c, const Fed& fed, const std::string& how) {
    EXPECT_EQ(fed.message, c.message) << c.name << ", " << how;
    EXPECT_EQ(fed.ended, c.ends) << c.name << ", " << how;
    // For the case with a next reply the wire is 16 bytes and that reply 10, so exactly 6 may be
    // taken.
    EXPECT_EQ(fed.taken, c.wire.size() - c.after.size()) << c.name << ", " << how;
}

// Every case fed whole, cut in two at every position, and one byte at a time
// (the long line only whole and in a few places).
TEST(DotUnstuffer, TakesBackTheStuffingWhereverTheBytesAreCut) {
    for (const StuffedCase& c : kCases) {
        ExpectFed(c, FeedPieces(c.wire, {}), "whole");
        // The long wire has 300005 bytes, so a step of 49999 tries 7 cuts, from 0 to 299994.
        const size_t step = c.wire.size() > 1000 ? 49999 : 1;
        for (size_t cut = 0; cut <= c.wire.size(); cut += step) {
            ExpectFed(c, FeedPieces(c.wire, {cut}), "cut at " + std::to_string(cut));
        }
        if (c.wire.size() <= 1000) {
            std::vector<size_t> every;
            for (size_t i = 1; i < c.wire.size(); ++i) every.push_back(i);
            ExpectFed(c, FeedPieces(c.wire, every), "byte by byte");
        }
    }
}

TEST(DotUnstuffer, TakesNothingOnceEnded) {
    CDotUnstuffer unstuffer;
    std::string out;
    const auto sink = [&](std::string_view bytes) { out.append(bytes); };
    EXPECT_EQ(unstuffer.Feed("a\r\n.\r\n", sink), 6u);
    EXPECT_EQ(unstuffer.Feed("b\r\n", sink), 0u);
    EXPECT_EQ(out, "a\r\n");
}

// A client connected to a script whose greeting is already read.
struct Connected {
    explicit Connected(Script script) {
        server.AddScript(std::move(script));
        pop.Connect("127.0.0.1", server.Port(), 5);
    }
    // Declared before the client so that it is destroyed after it: the client hangs up while the
    // server still exists.
    FakePop3Server server;
    CPop3 pop;
};

// A message far larger than the receive buffer, one of its lines too, read
// from the connection as it arrives: every byte as sent, the pieces never
// larger than the buffer (nothing is gathered), and the reply after it is
// read as usual.
TEST(ReadMultiLineData, StreamsAMessageLargerThanTheBufferByteForByte) {
    std::string message = "Subject: big\r\n\r\n.a line of the message that begins with a dot\r\n";
    message += std::string(3 * CPop3::kBufferSize + 17, 'x') + "\r\n";
    for (int i = 0; i < 5000; ++i) message += "line " + std::to_string(i) + "\r\n";
    std::string wire;  // as the server sends it: dot-stuffed
    // Puts a dot before each line that begins with one. Each line must end in CR LF, since
    // otherwise find returns npos and adding 2 wraps around to 1.
    for (size_t start = 0; start < message.size();) {
        const size_t end = message.find("\r\n", start) + 2;
        wire += (message[start] == '.' ? "." : "") + message.substr(start, end - start);
        start = end;
    }
    Connected c(Script().Line("+OK").Expect("RETR 1").SendSplit(
        {"+OK message follows\r\n" + wire.substr(0, 70000),
         wire.substr(70000) + ".\r\n+OK 1 deleted\r\n"}));
    c.pop.QueueCommand(CPop3::RetrCommand(1));
    // Takes the +OK line, so that the streaming below starts at the first byte of the message.
    c.pop.CheckResponse("CPop3::Retr()");
    std::string got;
    size_t largest = 0;
    const uint64_t count = ReadMultiLineData(c.pop, [&](std::string_view bytes) {
        got.append(bytes);
        largest = std::max(largest, bytes.size());
    });
    // Compared with == so that a failure does not print both long strings.
    EXPECT_TRUE(got == message) << "the message as the server holds it";
    // The count is of unstuffed bytes, one less than the stuffed data, because a single line
    // begins with a dot.
    EXPECT_EQ(count, message.size());
    EXPECT_LE(largest, static_cast<size_t>(CPop3::kBufferSize));
    EXPECT_TRUE(c.pop.ReadStatusLine());
    EXPECT_STREQ(c.pop.m_pLineBuf, "+OK 1 deleted\r\n");
}

TEST(ReadMultiLineData, BytewiseArrivalGivesTheSameMessage) {
    Connected c(Script().Line("+OK").SendBytewise("+OK\r\n..a\r\nb\r\n.\r\n"));
    c.pop.CheckResponse("CPop3::Retr()");
    std::string got;
    ReadMultiLineData(c.pop, [&](std::string_view bytes) { got.append(bytes); });
    EXPECT_EQ(got, ".a\r\nb\r\n");
}

TEST(ReadMultiLineData, AConnectionCutInTheMiddleIsAFailure) {
    Connected c(Script().Line("+OK").Send("+OK\r\nfirst line\r\nsecond li").Cut());
    c.pop.CheckResponse("CPop3::Retr()");
    std::string got;
    const CBlockingSocketException e = Thrown(
        [&] { ReadMultiLineData(c.pop, [&](std::string_view bytes) { got.append(bytes); }); });
    EXPECT_EQ(e.GetErrorMessage(), "ReadHeaderLine error");
    // The sink has already received the unfinished line when the exception comes, so a caller may
    // treat the data as complete only once ReadMultiLineData has returned.
    EXPECT_EQ(got, "first line\r\nsecond li") << "what came, and nothing else";
}

TEST(ReadMultiLineData, AServerThatFallsSilentTimesOut) {
    FakePop3Server server;
    server.AddScript(Script().Line("+OK").Send("+OK\r\npart\r\n").Stall());
    CPop3 pop;
    // Connects by itself because Connected fixes the timeout at 5, and this test has to wait it
    // out.
    pop.Connect("127.0.0.1", server.Port(), 1);
    pop.CheckResponse("CPop3::Retr()");
    const CBlockingSocketException e =
        Thrown([&] { ReadMultiLineData(pop, [](std::string_view) {}); });
    EXPECT_EQ(e.GetErrorMessage(), "Receive timeout error");
}

}  // namespace
