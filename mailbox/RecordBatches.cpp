/*
 * Limits notices to one per period, driven both by Added and by the socket wait hook, which the
 * constructor wraps and the destructor puts back. The hook captures this, so nested objects must
 * end in reverse order of creation.
 */
#include "mailbox/RecordBatches.h"

#include <utility>

#include "net/BlockingSocket.h"

CRecordBatches::CRecordBatches(Clock::duration period, std::function<void()> tell)
    : m_period(period), m_tell(std::move(tell)), m_outerHook(CBlockingSocket::GetWaitHook()) {
    CBlockingSocket::SetWaitHook([this] {
        TellWhenDue();
        if (m_outerHook) m_outerHook();
    });
}

CRecordBatches::~CRecordBatches() { CBlockingSocket::SetWaitHook(m_outerHook); }

bool CRecordBatches::Due() const {
    return !m_lastTold || Clock::now() - *m_lastTold >= m_period;
}

void CRecordBatches::Added() {
    m_bWaiting = true;
    TellWhenDue();
}

void CRecordBatches::TellWhenDue() {
    if (!m_bWaiting || !Due()) return;
    // Cleared before m_tell runs, so that a record added during the call counts as waiting again.
    m_bWaiting = false;
    m_lastTold = Clock::now();
    m_tell();
}
