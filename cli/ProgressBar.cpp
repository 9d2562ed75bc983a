/*
 * Draws one terminal line over itself. Update stores the figures and draws at once when nothing is
 * shown or 100 ms have passed; otherwise they stay pending until a later Update or a Redraw. Clear
 * wipes the line and drops what is pending, so the next Update starts a new clock.
 */
#include "cli/ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/CliTexts.h"
#include "cli/ColumnFit.h"

namespace {
constexpr auto kEvery = std::chrono::milliseconds(100);

std::string ClockText(double seconds) {
    // Rounded to whole seconds: 3725.4 gives 1:02:05, and 59.6 gives 1:00.
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}
}  // namespace

CProgressBar::CProgressBar(std::function<void(const std::string&)> write,
                           std::function<int()> columns)
    : m_write(std::move(write)), m_columns(std::move(columns)) {}

std::string CProgressBar::Line(int done, int total, double elapsed, int columns) {
    std::string figures;
    if (total > 0) {
        figures = Printf(" %d/%d", done, total);
        // The time left divides by rate, so done must be above 0. For 50 of 200 after 10 s: 5/s,
        // 150 steps to go, 0:30 left.
        if (elapsed > 0.2 && done > 0) {
            const double rate = done / elapsed;
            figures += Printf("  %.0f/s", rate);
            figures += "  " + Printf(Tr("%s left"), ClockText((total - done) / rate).c_str());
        }
    } else {
        figures = Printf(" %d", done);
    }
    // The 3 covers the two brackets and the free last column; at 0 only the figures are drawn.
    const int barWidth = std::clamp(columns - DisplayWidth(figures) - 3, 0, 40);
    std::string line;
    if (barWidth > 0) {
        const int filled = total > 0 ? static_cast<int>(static_cast<long long>(barWidth) *
                                                        std::clamp(done, 0, total) / total)
                                     : 0;
        line = "[" + std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(barWidth - filled), '.') + "]";
    }
    line += figures;
    // The last column stays free: a terminal wraps a line that fills it.
    if (DisplayWidth(line) >= columns) line = FitColumns(line, columns - 1, false);
    return line;
}

void CProgressBar::Update(int done, int total, Clock::time_point now) {
    // A changed total restarts the clock, so that the rate doesn't mix two runs of steps.
    if (total != m_nTotal || (!m_bShown && !m_bPending)) m_start = now;
    m_nDone = done;
    m_nTotal = total;
    m_bPending = true;
    if (!m_bShown || now - m_lastDrawn >= kEvery) Redraw(now);
}

void CProgressBar::Redraw(Clock::time_point now) {
    if (!m_bPending) return;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Erasing to the end of the line removes the tail of a longer earlier one.
    m_write("\r" + Line(m_nDone, m_nTotal, elapsed, m_columns()) + "\x1b[K");
    m_bShown = true;
    m_bPending = false;
    m_lastDrawn = now;
}

void CProgressBar::Clear() {
    if (m_bShown) m_write("\r\x1b[K");
    m_bShown = false;
    m_bPending = false;
}
