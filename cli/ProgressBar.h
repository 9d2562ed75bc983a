// The one-line progress bar on standard error while a pass runs: a bar, the
// steps done of the total, the rate and the time left, redrawn at most
// every 100 ms; the line is cleared when the pass ends.
#pragma once

#include <chrono>
#include <functional>
#include <string>

class CProgressBar {
public:
    using Clock = std::chrono::steady_clock;
    // write puts text on the terminal; columns gives its width.
    CProgressBar(std::function<void(const std::string&)> write, std::function<int()> columns);

    // done of total steps (total 0: not known yet); drawn when 100 ms have
    // passed since the last drawing.
    void Update(int done, int total, Clock::time_point now = Clock::now());
    // Draws what is held back, if anything changed.
    void Redraw(Clock::time_point now = Clock::now());
    // Clears the line.
    void Clear();

    // The line for done of total after elapsed seconds, in columns.
    static std::string Line(int done, int total, double elapsed, int columns);

private:
    std::function<void(const std::string&)> m_write;
    std::function<int()> m_columns;
    int m_nDone = 0;
    int m_nTotal = 0;
    bool m_bPending = false;
    bool m_bShown = false;
    Clock::time_point m_start{};
    Clock::time_point m_lastDrawn{};
};
