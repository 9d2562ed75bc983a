// Waits that stay responsive: connecting within the time-out (a listener
// whose backlog is full drops the connection attempt), the hook on time
// while data keeps arriving, the cancel flag, and receiving while queued
// commands go out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/BlockingSocket.h"
#include "net/Thrown.h"
#include "support/FreePort.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A listener on 127.0.0.1 that never accepts, its backlog filled, so that
// the kernel drops every further connection attempt (no reply to the SYN).
class FullBacklog : public ::testing::Test {
protected:
    void SetUp() override {
        sockaddr_in address{};
        m_listener = ListenOnLoopback(0, &address);
        ASSERT_GE(m_listener, 0);
        m_port = ntohs(address.sin_port);
        // Fill the queue: connections that complete until one no longer does.
        for (int i = 0; i < 8; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void TearDown() override {
        CBlockingSocket::SetWaitHook({});
        for (int fd : m_fillers) ::close(fd);
        ::close(m_listener);
    }

    int m_listener = -1;
    unsigned short m_port = 0;
    std::vector<int> m_fillers;
};

TEST_F(FullBacklog, ConnectHonoursTheTimeOutAndRunsTheHook) {
    int calls = 0;
    CBlockingSocket::SetWaitHook([&] { ++calls; });
    CBlockingSocket socket;
    const auto start = Clock::now();
    CBlockingSocketException e = Thrown([&] { socket.ConnectTo("127.0.0.1", m_port, 1); });
    const double ms = MsSince(start);
    EXPECT_EQ(e.GetErrorMessage(), "Connect timeout error");
    EXPECT_GE(ms, 950);
    EXPECT_LT(ms, 2000);
    EXPECT_GE(calls, 15) << "the hook ran during the connect";
}

TEST_F(FullBacklog, ConnectIsCancelledAtOnce) {
    std::atomic<bool> cancel{false};
    CBlockingSocket socket;
    socket.SetCancelFlag(&cancel);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const auto start = Clock::now();
    EXPECT_THROW(socket.ConnectTo("127.0.0.1", m_port, 30), CCancelledException);
    canceller.join();
    EXPECT_LT(MsSince(start), 200 + 100);
    EXPECT_EQ(socket.m_hSocket, -1) << "the half-open socket is closed";
}

// A connected pair: the tested socket and the peer's plain descriptor.
class Streaming : public ::testing::Test {
protected:
    void SetUp() override {
        sockaddr_in address{};
        const int listener = ListenOnLoopback(1, &address);
        ASSERT_GE(listener, 0);
        m_socket.ConnectTo("127.0.0.1", ntohs(address.sin_port), 5);
        m_peer = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ASSERT_GE(m_peer, 0);
    }
    void TearDown() override {
        CBlockingSocket::SetWaitHook({});
        if (m_peer >= 0) ::close(m_peer);
    }

    CBlockingSocket m_socket;
    int m_peer = -1;
};

TEST_F(Streaming, HookRunsOnTimeWhileDataKeepsArriving) {
    // Data every 5 ms for a second: no wait ever lasts 50 ms, yet the hook
    // must run about every 25 ms. A gap is allowed four periods, for a
    // machine busy with other work; a hook left waiting for a quiet moment
    // would not run at all until the data stops.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            if (::write(m_peer, "x", 1) != 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        done = true;
        ::shutdown(m_peer, SHUT_WR);
    });
    std::vector<Clock::time_point> calls;
    CBlockingSocket::SetWaitHook([&] { calls.push_back(Clock::now()); });
    char buffer[16];
    while (m_socket.Receive(buffer, sizeof buffer, 5) > 0) {
    }
    writer.join();
    ASSERT_GE(calls.size(), 15u);
    for (size_t i = 1; i < calls.size(); ++i) {
        const double gap =
            std::chrono::duration<double, std::milli>(calls[i] - calls[i - 1]).count();
        EXPECT_LT(gap, 100) << "call " << i;
    }
}

TEST_F(Streaming, HookTimeCountsTowardTheNextTurn) {
    // A hook that takes 25 ms (a busy window repainting) while the socket
    // waits half a second for data: the turns keep their period of 25 ms
    // from the start of one to the start of the next, so about twenty of
    // them fit; a wait that began its 25 ms after the hook had ended would
    // fit about ten.
    std::vector<Clock::time_point> calls;
    CBlockingSocket::SetWaitHook([&] {
        calls.push_back(Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::write(m_peer, "x", 1);
    });
    char buffer[16];
    EXPECT_EQ(m_socket.Receive(buffer, sizeof buffer, 5), 1);
    writer.join();
    EXPECT_GE(calls.size(), 15u);
}

TEST(WaitHook, WorkBetweenWaitsRunsItOnTime) {
    // Work that asks a million times in 200 ms gets the hook once a period,
    // not once a call; none at all without a hook.
    CBlockingSocket::RunWaitHookWhenDue();
    int calls = 0;
    CBlockingSocket::SetWaitHook([&] { ++calls; });
    const auto start = Clock::now();
    while (MsSince(start) < 200) CBlockingSocket::RunWaitHookWhenDue();
    CBlockingSocket::SetWaitHook({});
    EXPECT_GE(calls, 4);
    EXPECT_LE(calls, 9);
}

TEST_F(Streaming, CancelFlagEndsAReceive) {
    std::atomic<bool> cancel{false};
    m_socket.SetCancelFlag(&cancel);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    char buffer[16];
    const auto start = Clock::now();
    EXPECT_THROW(m_socket.Receive(buffer, sizeof buffer, 30), CCancelledException);
    canceller.join();
    EXPECT_LT(MsSince(start), 100 + 100);
}

TEST_F(Streaming, ReceiveWhileSendingSendsWhatIsQueuedAndReceives) {
    std::string pending = "LIST\r\nTOP 1 0\r\n";
    std::thread peer([&] {
        char buffer[64];
        std::string got;
        while (got.size() < 15) {
            ssize_t n = ::read(m_peer, buffer, sizeof buffer);
            if (n <= 0) return;
            got.append(buffer, static_cast<size_t>(n));
        }
        const std::string reply = "+OK " + got;
        ::write(m_peer, reply.data(), reply.size());
    });
    char buffer[64];
    std::string received;
    while (received.size() < 19) {
        int n = m_socket.ReceiveWhileSending(buffer, sizeof buffer, 5, pending);
        ASSERT_GT(n, 0);
        received.append(buffer, static_cast<size_t>(n));
    }
    peer.join();
    EXPECT_EQ(received, "+OK LIST\r\nTOP 1 0\r\n");
    EXPECT_TRUE(pending.empty());
}

}  // namespace
