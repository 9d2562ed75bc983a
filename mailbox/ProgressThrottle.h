// Paces the progress a pass shows: repainting the status line and the
// progress bar for every message costs as much as the POP3 work on a fast
// server, so a step is shown only when about 50 ms have passed since the
// last one shown, or when the pass says it must be (its first and last).
#pragma once

#include <chrono>
#include <optional>

class CProgressThrottle {
public:
    // True when this step is to be shown: always for the first call and
    // when must is true, otherwise once 50 ms have passed since the last
    // step shown.
    bool Due(bool must = false);

private:
    std::optional<std::chrono::steady_clock::time_point> m_lastShown;
};
