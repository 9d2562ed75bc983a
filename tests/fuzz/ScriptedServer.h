// A loopback server whose replies come from a fuzz input: the input is cut
// into replies at each "@@@\n"; reply 0 goes out on accepting and reply k
// after the client's k-th line; the server hangs up when the replies are
// used up.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "FuzzCheck.h"

inline constexpr std::string_view kReplySeparator = "@@@\n";

inline std::vector<std::string> ScriptedReplies(std::string_view input) {
    std::vector<std::string> replies;
    for (;;) {
        const size_t at = input.find(kReplySeparator);
        replies.emplace_back(input.substr(0, at));
        if (at == std::string_view::npos) return replies;
        input.remove_prefix(at + kReplySeparator.size());
    }
}

// The listening socket, made once for the whole run.
inline int ScriptedListener(int* port) {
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
inline bool ScriptedClientConnected(int listener, const std::atomic<bool>& clientDone) {
    for (;;) {
        pollfd waiting = {listener, POLLIN, 0};
        if (::poll(&waiting, 1, 20) == 1) return true;
        if (clientDone) return false;
    }
}

inline void ServeScript(int listener, const std::vector<std::string>& replies,
                        const std::atomic<bool>& clientDone) {
    if (!ScriptedClientConnected(listener, clientDone)) return;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    for (size_t k = 0; k < replies.size(); ++k) {
        if (k > 0) {
            // One line from the client, or its hang-up; a client that sends
            // nothing for a while waits for more of a reply.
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

// Runs client(port) against a server that answers with the replies.
inline void AgainstScript(const std::vector<std::string>& replies,
                          const std::function<void(int port)>& client) {
    int port = 0;
    const int listener = ScriptedListener(&port);
    std::atomic<bool> clientDone = false;
    std::thread server(ServeScript, listener, std::cref(replies), std::cref(clientDone));
    client(port);
    clientDone = true;
    server.join();
}
