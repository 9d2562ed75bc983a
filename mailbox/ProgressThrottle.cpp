/*
 * Measures each step against the last one let through, not the last call, so refused steps do not
 * put the next one off.
 */
#include "mailbox/ProgressThrottle.h"

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(50);

}  // namespace

bool CProgressThrottle::Due(bool must) {
    const auto now = std::chrono::steady_clock::now();
    if (!must && m_lastShown && now - *m_lastShown < kPeriod) return false;
    m_lastShown = now;
    return true;
}
