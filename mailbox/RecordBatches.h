// The batches in which a listing shows its records while it runs: the
// views are told (tell) at the first record, then, while records keep
// coming or wait to be shown, at most once a period. A record that arrives
// sooner waits for the period's end, also when the conversation is then
// waiting on the server: for as long as the object lives, the socket waits
// tell the views when a batch is due (before the wait hook that was set
// before, which it calls and sets back at the end).
#pragma once

#include <chrono>
#include <functional>
#include <optional>

class CRecordBatches {
public:
    using Clock = std::chrono::steady_clock;

    CRecordBatches(Clock::duration period, std::function<void()> tell);
    ~CRecordBatches();
    CRecordBatches(const CRecordBatches&) = delete;
    CRecordBatches& operator=(const CRecordBatches&) = delete;

    // A record was added: the views are told now when a batch is due.
    void Added();
    // Tells the views now when records wait and the period is up.
    void TellWhenDue();

private:
    bool Due() const;

    Clock::duration m_period;
    std::function<void()> m_tell;
    std::function<void()> m_outerHook;
    std::optional<Clock::time_point> m_lastTold;
    bool m_bWaiting = false;  // records added since the views were last told
};
