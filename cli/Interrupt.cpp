/*
 * Records the latest SIGINT or SIGTERM in a flag that ordinary code polls, and calls a cancel
 * function from within the handler.
 */
#include "cli/Interrupt.h"

#include <signal.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t g_signal = 0;
void (*g_cancel)() = nullptr;

void OnSignal(int number) {
    g_signal = number;
    if (g_cancel) g_cancel();
}

}  // namespace

void InstallInterruptHandlers(void (*cancel)()) {
    // Set before the handlers are installed, so that a first signal already finds it.
    g_cancel = cancel;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal() { return g_signal; }
