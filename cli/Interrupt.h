// Ctrl+C (SIGINT) and SIGTERM: the running pass is stopped, which closes
// its connection without QUIT, so that the server deletes nothing; the
// program then says so and ends with status 130.
#pragma once

#include <functional>

// Installs the handlers (without SA_RESTART, so that a question waiting on
// the terminal is interrupted too). cancel is called from the handler: it
// must only store into lock-free atomics.
void InstallInterruptHandlers(void (*cancel)());

// The signal that arrived, or 0.
int InterruptSignal();
