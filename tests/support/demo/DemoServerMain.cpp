// The POP3 server of the demo: serves the sample mailbox from a directory of
// .eml files on 127.0.0.1 (user "demo", password "demo") until its standard
// input closes or it is told to stop. Deletions change only its own copy in
// memory. Prints "127.0.0.1:<port>" on its first output line.
//
//   spoolix_demo_server <mailbox directory>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/FakePop3Server.h"
#include "support/MailboxFiles.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <mailbox directory>\n", argv[0]);
        return 2;
    }
    std::vector<std::string> messages;
    try {
        messages = ReadMailboxDirectory(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot read the mailbox: %s\n", e.what());
        return 1;
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    signal(SIGHUP, OnSignal);

    FakePop3Server server;
    server.UseMailbox(messages, "demo", "demo");
    std::printf("%s\n", server.Address().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "demo POP3 server on %s with %zu messages (user demo, password demo)\n",
                 server.Address().c_str(), messages.size());

    // Runs until stdin reaches its end (the demo script holds it open) or a signal.
    char buffer[256];
    while (!g_stop) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && !g_stop) continue;
    }
    server.Stop();
    return 0;
}
