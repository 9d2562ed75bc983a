// What a broken or hostile server cannot do to the client: make TOP keep
// more than was asked for, or grow memory with an endless reply.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <string>
#include <thread>

#include "net/Pop3.h"
#include "support/FakePop3Server.h"

namespace {

using Script = FakePop3Server::Script;

// The resident set of the process, in KiB.
long ResidentKiB() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// A TOP reply of header lines and body lines, sent in chunks.
std::vector<std::string> Reply(int headerLines, int bodyLines, int lineLength) {
    std::vector<std::string> chunks{"+OK\r\n"};
    std::string chunk;
    auto add = [&](const std::string& line) {
        chunk += line;
        if (chunk.size() >= (1 << 20)) chunks.push_back(std::move(chunk)), chunk.clear();
    };
    for (int i = 0; i < headerLines; ++i) add("X-H" + std::string(lineLength, 'h') + "\r\n");
    add("\r\n");
    for (int i = 0; i < bodyLines; ++i) add(std::string(lineLength, 'b') + "\r\n");
    add(".\r\n");
    chunks.push_back(chunk);
    return chunks;
}

struct LimitCase {
    const char* name;
    int headerLines;
    int bodyLines;
    int wanted;
    size_t keptHeaderLines;
    int keptBodyLines;
};

TEST(Pop3Limits, TopKeepsAtMostTheLinesAskedForAndABoundedHeader) {
    const LimitCase cases[] = {
        {"body beyond the count asked for", 3, 5000, 4, 3, 4},
        {"no body lines asked for", 2, 100, 0, 2, 0},
        // 30,000 header lines of 105 bytes: 3 MB, cut at 1 MiB.
        {"huge header", 30000, 2, 10, CPop3::kMaxHeaderBytes / 105, 2},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakePop3Server server;
        server.AddScript(Script()
                             .Line("+OK ready")
                             .Expect("TOP 1 " + std::to_string(c.wanted))
                             .SendSplit(Reply(c.headerLines, c.bodyLines, 100))
                             .On("NOOP", "+OK after"));
        CPop3 pop;
        pop.Connect("127.0.0.1", server.Port(), 5);
        std::list<std::string> header;
        std::string body;
        int lines = c.wanted;
        pop.Top(1, &header, &lines, &body);
        EXPECT_EQ(header.size(), c.keptHeaderLines);
        EXPECT_EQ(lines, c.keptBodyLines);
        EXPECT_EQ(body.size(), static_cast<size_t>(c.keptBodyLines) * 102);
        // The rest of the reply was read: the next reply is the next command's.
        pop.QueueCommand("NOOP\r\n");
        EXPECT_TRUE(pop.ReadStatusLine());
        EXPECT_STREQ(pop.m_pLineBuf, "+OK after\r\n");
    }
}

TEST(Pop3Limits, MemoryStaysFlatWhateverTopSends) {
    // 400 MB of body lines for a TOP that asked for 4: the client reads them
    // all and keeps four.
    FakePop3Server server;
    Script script;
    script.Line("+OK ready").Expect("TOP 1 4").Send("+OK\r\nSubject: x\r\n\r\n");
    const std::string chunk = [] {
        std::string text;
        while (text.size() < (4 << 20)) text += std::string(78, 'z') + "\r\n";
        return text;
    }();
    for (int i = 0; i < 100; ++i) script.Send(chunk);
    script.Send(".\r\n");
    server.AddScript(script);
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 10);
    const long before = ResidentKiB();
    long peak = before;
    std::list<std::string> header;
    std::string body;
    int lines = 4;
    std::thread watch;
    std::atomic<bool> done{false};
    watch = std::thread([&] {
        while (!done) {
            peak = std::max(peak, ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    pop.Top(1, &header, &lines, &body);
    done = true;
    watch.join();
    EXPECT_EQ(lines, 4);
    EXPECT_EQ(header.size(), 1u);
    EXPECT_LT(peak - before, 32 * 1024) << "KiB more than before the reply";
}

}  // namespace
