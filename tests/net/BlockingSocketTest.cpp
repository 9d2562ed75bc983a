/*
 * Runs CBlockingSocket against real loopback sockets: data transfer, time limits, the wait hook,
 * interrupted waits, the life of the handle, and name lookup. ConnectedSocket links the socket
 * under test to a plain descriptor, m_peer, which the tests write to, read from or close to
 * provoke each outcome. InterruptedWait adds a signal sent to the waiting thread. Failures arrive
 * as exceptions that Thrown hands back, so a test can check the operation and the error number.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/BlockingSocket.h"
#include "net/Thrown.h"
#include "support/FreePort.h"

namespace {

// A CBlockingSocket connected to a plain socket of the test (peer).
class ConnectedSocket : public ::testing::Test {
protected:
    // Connect can finish before accept is called, because the kernel completes the connection on
    // the listening socket; one thread is therefore enough.
    void SetUp() override {
        sockaddr_in address{};
        m_listener = ListenOnLoopback(1, &address);
        ASSERT_GE(m_listener, 0);
        CSockAddr server = CBlockingSocket::GetHostByName("127.0.0.1", ntohs(address.sin_port));
        m_socket.Create();
        m_socket.Connect(server.Address(), server.m_nLength);
        m_peer = ::accept(m_listener, nullptr, nullptr);
        ASSERT_GE(m_peer, 0);
    }
    void TearDown() override {
        // The hook is static and outlives the test, while the hooks set here capture locals by
        // reference. It has to be cleared before another test waits.
        CBlockingSocket::SetWaitHook({});
        ClosePeer();
        ::close(m_listener);
    }
    void ClosePeer() {
        if (m_peer >= 0) ::close(m_peer);
        // Marks the peer as closed, so that TearDown does not close the number a second time after
        // a test has closed it.
        m_peer = -1;
    }
    // The ASSERT leaves just this helper: the calling test goes on after a failed write.
    void PeerWrite(const std::string& text) const {
        ASSERT_EQ(::write(m_peer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    CBlockingSocket m_socket;
    int m_listener = -1;
    int m_peer = -1;
};

TEST_F(ConnectedSocket, ReceiveGivesWhatThePeerSent) {
    PeerWrite("+OK hello\r\n");
    char buffer[64];
    ASSERT_EQ(m_socket.Receive(buffer, sizeof buffer, 5), 11);
    EXPECT_EQ(std::string(buffer, 11), "+OK hello\r\n");
}

// An orderly end of the connection is a result, 0, and not an exception; that is how a caller
// tells it from a time-out.
TEST_F(ConnectedSocket, ReceiveAfterThePeerClosedGivesZero) {
    ClosePeer();
    char buffer[16];
    EXPECT_EQ(m_socket.Receive(buffer, sizeof buffer, 5), 0);
}

TEST_F(ConnectedSocket, ZeroSecondsIsAPollThatTimesOutAtOnce) {
    char buffer[16];
    CBlockingSocketException e = Thrown([&] { m_socket.Receive(buffer, sizeof buffer, 0); });
    EXPECT_EQ(e.m_strOperation, "Receive timeout");
    EXPECT_EQ(e.GetErrorMessage(), "Receive timeout error");
}

// Nobody reads from the peer, so the kernel's buffers fill up and the socket stops being writable.
// The loop offers about 6.5 GB (100000 times 65536 bytes), and its bound just keeps a failing test
// from running for good.
TEST_F(ConnectedSocket, SendWithZeroSecondsOnAFullSocketTimesOut) {
    const std::vector<char> chunk(65536, 'x');
    CBlockingSocketException e = Thrown([&] {
        for (int i = 0; i < 100000; ++i) m_socket.Send(chunk.data(), chunk.size(), 0);
    });
    EXPECT_EQ(e.GetErrorMessage(), "Send timeout error");
}

// SIGPIPE would by default end the whole test process. Which of the two error numbers comes
// depends on how the peer's reset and the sends fall in time.
TEST_F(ConnectedSocket, SendToAClosedPeerGivesSendErrorNotSigpipe) {
    ClosePeer();
    const std::string data(1000, 'x');
    // The first sends may still be accepted; the peer's reset ends them.
    CBlockingSocketException e = Thrown([&] {
        for (int i = 0; i < 1000; ++i) m_socket.SendAll(data.data(), data.size(), 5);
    });
    EXPECT_EQ(e.m_strOperation, "Send");
    EXPECT_TRUE(e.m_nSocketError == EPIPE || e.m_nSocketError == ECONNRESET) << e.m_nSocketError;
}

TEST_F(ConnectedSocket, SendAllSendsEverythingInOrder) {
    // 4 MiB in a repeating alphabet, so that lost, doubled or swapped pieces show in the
    // comparison.
    std::string data(4 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    std::string received;
    // The peer has to be drained while SendAll runs, or the send could block once the buffers are
    // full.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(m_peer, buffer, sizeof buffer)) > 0) received.append(buffer, n);
    });
    int sent = m_socket.SendAll(data.data(), static_cast<int>(data.size()), 30);
    // Closing makes the reader's read return 0 and ends its loop; joining before this would wait
    // forever.
    m_socket.Close();
    reader.join();
    EXPECT_EQ(sent, static_cast<int>(data.size()));
    EXPECT_TRUE(received == data);
}

TEST_F(ConnectedSocket, SendAllOfNothingGivesZero) { EXPECT_EQ(m_socket.SendAll("", 0, 0), 0); }

TEST_F(ConnectedSocket, WaitHookRunsBetweenSlicesUntilTheTimeIsUp) {
    int calls = 0;
    CBlockingSocket::SetWaitHook([&] { ++calls; });
    char buffer[16];
    CBlockingSocketException e = Thrown([&] { m_socket.Receive(buffer, sizeof buffer, 1); });
    EXPECT_EQ(e.GetErrorMessage(), "Receive timeout error");
    // More than one call within the 1 s limit shows that the wait is cut into slices shorter than
    // a second.
    EXPECT_GT(calls, 1);
}

TEST_F(ConnectedSocket, WaitHookIsNotRunForAPoll) {
    int calls = 0;
    CBlockingSocket::SetWaitHook([&] { ++calls; });
    char buffer[16];
    Thrown([&] { m_socket.Receive(buffer, sizeof buffer, 0); });
    EXPECT_EQ(calls, 0);
}

TEST_F(ConnectedSocket, NegativeSecondsWaitWithoutLimitAndSliceWithAHook) {
    // Atomic, because the receiving thread counts in the hook while the fallback thread reads the
    // value.
    std::atomic<int> calls = 0;
    CBlockingSocket::SetWaitHook([&] {
        if (++calls == 30) PeerWrite("late");  // 30 slices: longer than a 1 s limit
    });
    // Should the hook never run, data after 20 s ends the wait all the same.
    std::thread fallback([&] {
        for (int i = 0; i < 200 && calls < 30; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (calls < 30) PeerWrite("none");
    });
    char buffer[16];
    int received = m_socket.Receive(buffer, sizeof buffer, -1);
    // Joined before the ASSERT, which returns from the test on failure: destroying a thread that
    // is still joinable ends the process.
    fallback.join();
    ASSERT_EQ(received, 4);
    // Both writers send four bytes, so the text tells whether the hook or the fallback ended the
    // wait.
    EXPECT_EQ(std::string(buffer, 4), "late");
    // Still 30: once the data is there, no further slice runs the hook.
    EXPECT_EQ(calls, 30);
}

// The same without a hook. The data comes after 1.2 s, so a -1 taken for a limit of a second or
// less would fail.
TEST_F(ConnectedSocket, NegativeSecondsWaitWithoutLimit) {
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        PeerWrite("late");
    });
    char buffer[16];
    int received = m_socket.Receive(buffer, sizeof buffer, -1);
    writer.join();
    EXPECT_EQ(received, 4);
}

// A signal that interrupts the wait does not end it.
class InterruptedWait : public ConnectedSocket {
protected:
    // Does nothing, but has to be installed: the default action of SIGUSR1 ends the process.
    static void OnSignal(int) {}
    void SetUp() override {
        ConnectedSocket::SetUp();
        // Should the wait give up at the signal, the receive that follows
        // fails after 5 s instead of blocking for good.
        timeval limit{5, 0};
        ::setsockopt(m_socket.m_hSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        struct sigaction action {};
        action.sa_handler = &OnSignal;  // no SA_RESTART: poll fails with EINTR
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &m_previous), 0);
    }
    void TearDown() override {
        // Joined first: a signal sent after the old handler is back could end the process, and the
        // thread may still write to the peer that the base class closes.
        if (m_interrupter.joinable()) m_interrupter.join();
        ::sigaction(SIGUSR1, &m_previous, nullptr);
        ConnectedSocket::TearDown();
    }
    // Sends SIGUSR1 to this thread after 100 ms, then text after another 200
    // ms when it is not empty.
    void InterruptSoon(std::string text) {
        // Taken here and not inside the lambda, where it would name the new thread instead of the
        // one that waits.
        pthread_t self = ::pthread_self();
        m_interrupter = std::thread([this, self, text] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::pthread_kill(self, SIGUSR1);
            if (text.empty()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            PeerWrite(text);
        });
    }

    struct sigaction m_previous {};
    std::thread m_interrupter;
};

// The signal comes after about 100 ms and the data after about 300 ms, both well inside the 10 s
// limit.
TEST_F(InterruptedWait, GoesOnUntilDataArrives) {
    InterruptSoon("data");
    char buffer[16];
    EXPECT_EQ(m_socket.Receive(buffer, sizeof buffer, 10), 4);
}

// The signal must neither end the wait early as an error nor keep the time-out from coming.
TEST_F(InterruptedWait, GoesOnUntilTheTimeIsUp) {
    InterruptSoon("");
    char buffer[16];
    CBlockingSocketException e = Thrown([&] { m_socket.Receive(buffer, sizeof buffer, 1); });
    EXPECT_EQ(e.GetErrorMessage(), "Receive timeout error");
}

// poll skips a negative descriptor, so a bare wait on -1 would end as a time-out; the expected
// text is the plain operation with EBADF.
TEST(BlockingSocket, OperationsWithoutASocketFailWithEbadf) {
    CBlockingSocket socket;
    EXPECT_EQ(socket.m_hSocket, -1);
    char buffer[4];
    CBlockingSocketException receive = Thrown([&] { socket.Receive(buffer, 4, 5); });
    EXPECT_EQ(receive.GetErrorMessage(), "Receive error #" + std::to_string(EBADF));
    CBlockingSocketException send = Thrown([&] { socket.Send("x", 1, 5); });
    EXPECT_EQ(send.GetErrorMessage(), "Send error #" + std::to_string(EBADF));
    CBlockingSocketException close = Thrown([&] { socket.Close(); });
    EXPECT_EQ(close.GetErrorMessage(), "Close error #" + std::to_string(EBADF));
}

// After a failed Close the old number stays in m_hSocket, and Create must work all the same.
TEST(BlockingSocket, FailedCloseKeepsTheHandleAndCreateReplacesIt) {
    CBlockingSocket socket;
    socket.Create();
    int first = socket.m_hSocket;
    ASSERT_GE(first, 0);
    ::close(first);  // behind its back, so that Close fails
    CBlockingSocketException e = Thrown([&] { socket.Close(); });
    EXPECT_EQ(e.m_strOperation, "Close");
    EXPECT_EQ(e.m_nSocketError, EBADF);
    EXPECT_EQ(socket.m_hSocket, first);
    socket.Create();
    EXPECT_GE(socket.m_hSocket, 0);
    // Asks the kernel whether the descriptor is open. Comparing with first would prove nothing,
    // since the system may hand out the same number again.
    EXPECT_NE(::fcntl(socket.m_hSocket, F_GETFD), -1);
    socket.Close();
    EXPECT_EQ(socket.m_hSocket, -1);
}

TEST(BlockingSocket, CreateFailureStoresMinusOne) {
    CBlockingSocket socket;
    // 12345 is no address family, so the system refuses to create the socket.
    CBlockingSocketException e = Thrown([&] { socket.Create(SOCK_STREAM, 12345); });
    EXPECT_EQ(e.m_strOperation, "Create");
    EXPECT_EQ(e.m_nSocketError, EAFNOSUPPORT);
    EXPECT_EQ(socket.m_hSocket, -1);
}

TEST(BlockingSocket, DestructorClosesTheSocket) {
    // Kept outside the block, so that the number can still be checked once the object is gone.
    int fd;
    {
        CBlockingSocket socket;
        socket.Create();
        fd = socket.m_hSocket;
        ASSERT_NE(::fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// Nothing listens on the port FreePort gives, so the loopback interface refuses at once.
TEST(BlockingSocket, RefusedConnectionGivesConnectWithErrno) {
    int port = FreePort();
    ASSERT_NE(port, 0);
    CSockAddr address = CBlockingSocket::GetHostByName("127.0.0.1", port);
    CBlockingSocket socket;
    socket.Create();
    CBlockingSocketException e =
        Thrown([&] { socket.Connect(address.Address(), address.m_nLength); });
    EXPECT_EQ(e.GetErrorMessage(), "Connect error #" + std::to_string(ECONNREFUSED));
    EXPECT_GE(socket.m_hSocket, 0) << "a failed connect keeps the socket";
}

TEST(BlockingSocket, GetHostByNamePrefersTheFirstIpv4Address) {
    struct Case {
        const char* host;
        int family;
        const char* address;
    };
    const Case cases[] = {
        {"127.0.0.1", AF_INET, "127.0.0.1"},
        {"localhost", AF_INET, "127.0.0.1"},
        {"::1", AF_INET6, "::1"},
    };
    for (const Case& c : cases) {
        CSockAddr result = CBlockingSocket::GetHostByName(c.host, 1100);
        ASSERT_EQ(result.Family(), c.family) << c.host;
        char text[64] = "";
        if (c.family == AF_INET) {
            // The family checked above decides which structure the address holds. Ports are stored
            // in network byte order, hence ntohs.
            const auto* in = reinterpret_cast<const sockaddr_in*>(result.Address());
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            EXPECT_EQ(ntohs(in->sin_port), 1100) << c.host;
            EXPECT_EQ(result.m_nLength, sizeof(sockaddr_in)) << c.host;
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(result.Address());
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            EXPECT_EQ(ntohs(in6->sin6_port), 1100) << c.host;
            EXPECT_EQ(result.m_nLength, sizeof(sockaddr_in6)) << c.host;
        }
        EXPECT_STREQ(text, c.address) << c.host;
    }
}

// Names under .invalid are reserved and do not resolve. The message has no "#" part, so the error
// number is 0.
TEST(BlockingSocket, GetHostByNameFailureHasNoErrorNumber) {
    for (const char* host : {"no-such-host.invalid", "", "300.1.1.1.invalid"}) {
        CBlockingSocketException e = Thrown([&] { CBlockingSocket::GetHostByName(host, 110); });
        EXPECT_EQ(e.GetErrorMessage(), "GetHostByName error") << host;
    }
}

}  // namespace
