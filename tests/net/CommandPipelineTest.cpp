// The command pipeline: its window bounds the commands and the reply bytes
// on their way, one command at a time is the conversation of RFC 1939,
// commands not sent can be dropped, and a reader that fails stops what is
// not sent yet. The login in one write.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "mail/CodePage.h"
#include "net/CommandPipeline.h"
#include "net/Pop3.h"
#include "support/DelayProxy.h"
#include "support/FakePop3Server.h"

namespace {

using Lines = FakePop3Server::Lines;

// A logged-in conversation with a fake server whose mailbox answers NOOP.
struct Session {
    FakePop3Server server;
    CPop3 pop3;

    Session() {
        server.UseMailbox({"Subject: one\r\n\r\nbody\r\n"});
        pop3.Connect(server.Address(), 5);
        pop3.Authenticate("alice", "secret");
    }
    // The NOOPs the server received.
    int Noops() {
        server.Stop();
        int noops = 0;
        for (const std::string& line : server.Received(0)) noops += line == "NOOP\r\n";
        return noops;
    }
};

CPipelinedCommand Noop(CPop3& pop3, std::vector<int>& order, int index, size_t bytes) {
    return {"NOOP\r\n",
            [&pop3, &order, index] {
                pop3.CheckResponse("NOOP");
                order.push_back(index);
            },
            bytes};
}

struct WindowCase {
    const char* name;
    CPipelineWindow window;
    size_t replyBytes;  // what each NOOP's reply is reckoned at
    int least;          // the server sees at least this many outstanding
    int most;           // and at most this many
};

TEST(CommandPipeline, KeepsCommandsAndReplyBytesWithinItsWindow) {
    const WindowCase cases[] = {
        {"one at a time", CPipelineWindow::OneAtATime(), 64, 1, 1},
        {"sixteen commands", CPipelineWindow{16}, 64, 8, 16},
        {"bytes bind first", CPipelineWindow{1000, 10 * 64}, 64, 5, 10},
        {"a reply larger than the window still goes, alone", CPipelineWindow{1000, 100}, 500,
         1, 1},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        std::vector<int> order;
        int index = 0;
        RunPipelined(session.pop3, c.window, [&](CPipelinedCommand& next) {
            if (index == 200) return false;
            next = Noop(session.pop3, order, index++, c.replyBytes);
            return true;
        });
        std::vector<int> expected;
        for (int i = 0; i < 200; ++i) expected.push_back(i);
        EXPECT_EQ(order, expected) << "every reply read, in order";
        session.pop3.Abandon();
        EXPECT_EQ(session.Noops(), 200);
        EXPECT_LE(session.server.MostOutstanding(0), c.most);
        EXPECT_GE(session.server.MostOutstanding(0), c.least);
    }
}

TEST(CommandPipeline, OneAtATimeSendsNothingBeforeItsTurnAndDropsWhatWasNotSent) {
    Session session;
    std::vector<int> order;
    CCommandPipeline pipeline(session.pop3, CPipelineWindow::OneAtATime());
    pipeline.Add(Noop(session.pop3, order, 0, 64));
    pipeline.Add(Noop(session.pop3, order, 1, 64));
    pipeline.Add(Noop(session.pop3, order, 2, 64));
    ASSERT_TRUE(pipeline.ReadNext());
    EXPECT_EQ(pipeline.Awaited(), 0) << "the second goes out only when its reply is to be read";
    EXPECT_EQ(pipeline.Unsent(), 2);
    pipeline.DropUnsent();
    EXPECT_FALSE(pipeline.ReadNext());
    session.pop3.Abandon();
    EXPECT_EQ(order, std::vector<int>{0});
    EXPECT_EQ(session.Noops(), 1);
}

TEST(CommandPipeline, AFailingReaderStopsWhatIsNotSentYet) {
    Session session;
    int sent = 0;
    int read = 0;
    EXPECT_THROW(RunPipelined(session.pop3, CPipelineWindow{4},
                              [&](CPipelinedCommand& next) {
                                  if (sent == 100) return false;
                                  const int index = sent++;
                                  next = {"NOOP\r\n", [&, index] {
                                              session.pop3.CheckResponse("NOOP");
                                              ++read;
                                              if (index == 2) throw std::runtime_error("stop");
                                          }};
                                  return true;
                              }),
                 std::runtime_error);
    session.pop3.Abandon();
    EXPECT_EQ(read, 3);
    // The four of the first write, and one more after each of the two
    // replies read before the failing one.
    EXPECT_EQ(sent, 6);
    EXPECT_LE(session.Noops(), 6);
}

struct LoginCase {
    const char* name;
    const char* replies;  // to USER and PASS, as the server sends them
    const char* failure;  // UTF-8; empty: logged in
};

// With a server that offers PIPELINING, USER and PASS leave in one write;
// each reply is then read as Authenticate reads it, with the same failures.
TEST(CommandPipeline, LoginInOneWriteFailsAsTheLoginOfTwoWrites) {
    const LoginCase cases[] = {
        {"accepted", "+OK\r\n+OK logged in\r\n", ""},
        {"USER refused", "-ERR [AUTH] who?\r\n-ERR no USER\r\n",
         "CPop3::Authenticate()\n -ERR [AUTH] who? error"},
        {"PASS refused", "+OK\r\n-ERR [AUTH] wrong password\r\n",
         "CPop3::Authenticate()\n -ERR [AUTH] wrong password error"},
        {"a broken answer", "+OK\r\nwhat?\r\n",
         "CPop3::Authenticate()\n サーバーの応答が正しくありません: what? error"},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> failures;
        for (bool pipelined : {false, true}) {
            FakePop3Server server;
            FakePop3Server::Script script;
            script.Line("+OK ready").Expect("USER alice");
            // Two writes need the first reply before the second command.
            const std::string replies = c.replies;
            const size_t second = replies.find("\r\n") + 2;
            if (!pipelined) script.Send(replies.substr(0, second));
            script.Expect("PASS secret").Send(pipelined ? replies : replies.substr(second));
            server.AddScript(script);
            DelayProxy proxy(server.Port(), std::chrono::microseconds(2000));
            CPop3 pop3;
            pop3.Connect("127.0.0.1", proxy.Port(), 5);
            std::string failure;
            try {
                if (pipelined) {
                    pop3.AuthenticatePipelined("alice", "secret");
                } else {
                    pop3.Authenticate("alice", "secret");
                }
                EXPECT_TRUE(pop3.GetProgress().m_bLoggedIn);
            } catch (const CBlockingSocketException& e) {
                char text[1024];
                e.GetErrorMessage(text, sizeof text);
                failure = SjisToUtf8(text);
                EXPECT_FALSE(pop3.GetProgress().m_bLoggedIn);
            }
            pop3.Abandon();
            failures.push_back(failure);
            if (pipelined) {
                const std::vector<DelayProxy::Connection> connections = proxy.Connections();
                ASSERT_EQ(connections.size(), 1u);
                ASSERT_FALSE(connections[0].writes.empty());
                EXPECT_EQ(connections[0].writes[0].commands,
                          (std::vector<std::string>{"USER", "PASS"}));
            }
        }
        EXPECT_EQ(failures[0], failures[1]);
        EXPECT_EQ(failures[1], c.failure);
    }
}

}  // namespace
