// The opening of a conversation up to the end of the login, with a server
// whose replies are the input: greeting, the answer to CAPA (where STLS,
// SASL mechanisms and their challenges come from), then whatever the login
// mechanism chosen or named asks for. The first line of the input names
// the mechanism as ?auth= would ("-" for the server's offer to decide); the
// rest is cut into replies at each "@@@\n", reply 0 sent on accepting and
// reply k after the client's k-th line.
//
// Whatever the replies, the login ends logged in or with a clear error
// (CBlockingSocketException), bounded, and the password never shows in an
// error text or in the progress.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FuzzCheck.h"
#include "mailbox/Conversation.h"
#include "net/BlockingSocketException.h"
#include "net/Pop3.h"

namespace {

constexpr std::string_view kSeparator = "@@@\n";
constexpr char kPassword[] = "pw-Secret-9";

std::vector<std::string> Replies(std::string_view input) {
    std::vector<std::string> replies;
    for (;;) {
        const size_t at = input.find(kSeparator);
        replies.emplace_back(input.substr(0, at));
        if (at == std::string_view::npos) return replies;
        input.remove_prefix(at + kSeparator.size());
    }
}

int Listener(int* port) {
    static int fd = -1;
    static int bound = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0);
        FUZZ_CHECK(::listen(fd, 4) == 0);
        FUZZ_CHECK(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        bound = ntohs(address.sin_port);
    }
    *port = bound;
    return fd;
}

// Waits for the client's connection, or gives up once the client is done
// without one (a setting it refused before connecting).
bool Connected(int listener, const std::atomic<bool>& clientDone) {
    for (;;) {
        pollfd waiting = {listener, POLLIN, 0};
        if (::poll(&waiting, 1, 20) == 1) return true;
        if (clientDone) return false;
    }
}

void Serve(int listener, const std::vector<std::string>& replies, const std::atomic<bool>& clientDone) {
    if (!Connected(listener, clientDone)) return;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    for (size_t k = 0; k < replies.size(); ++k) {
        if (k > 0) {
            char c = 0;
            ssize_t n = 0;
            for (;;) {
                pollfd waiting = {fd, POLLIN, 0};
                if (::poll(&waiting, 1, 10) != 1) break;
                if ((n = ::recv(fd, &c, 1, 0)) != 1 || c == '\n') break;
            }
            if (n != 1 || c != '\n') break;
        }
        if (::send(fd, replies[k].data(), replies[k].size(), MSG_NOSIGNAL) < 0) break;
    }
    ::shutdown(fd, SHUT_WR);
    char drain[4096];
    while (::recv(fd, drain, sizeof drain, 0) > 0) {
    }
    ::close(fd);
}

void LogInOnce(int port, const std::string& mechanism) {
    CSettings settings;
    settings.m_strServer = "127.0.0.1:" + std::to_string(port);
    if (mechanism != "-") settings.m_strServer += "?auth=" + mechanism;
    settings.m_strUser = "alice";
    settings.m_strPassword = kPassword;
    settings.m_nTimeout = 2;
    CPop3 pop3;
    try {
        pop3.Connect(settings.m_strServer, settings.m_nTimeout);
        LogIn(pop3, settings, CapabilitiesBeforeLogin(pop3));
    } catch (const CBlockingSocketException& e) {
        const std::string text = e.GetErrorMessage();
        FUZZ_CHECK(text.size() < 1024);
        FUZZ_CHECK(text.find(kPassword) == std::string::npos);
    }
    const CPop3::Progress& progress = pop3.GetProgress();
    FUZZ_CHECK(progress.m_strTokenError.size() <= 210);
    FUZZ_CHECK(progress.m_strTokenError.find(kPassword) == std::string::npos);
    FUZZ_CHECK(progress.m_strMechanism.size() <= 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line = input.find('\n');
    if (line == std::string_view::npos || line > 24) return 0;
    const std::string mechanism(input.substr(0, line));
    if (mechanism.find_first_of("&?%\r") != std::string::npos) return 0;
    // A mechanism named after the password is the user's own text, which
    // a failure may name: no leak of what the client keeps secret.
    if (mechanism.find(kPassword) != std::string::npos) return 0;
    const std::vector<std::string> replies = Replies(input.substr(line + 1));
    int port = 0;
    const int listener = Listener(&port);
    std::atomic<bool> clientDone = false;
    std::thread server(Serve, listener, std::cref(replies), std::cref(clientDone));
    LogInOnce(port, mechanism);
    clientDone = true;
    server.join();
    return 0;
}
