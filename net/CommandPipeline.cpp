/*
 * Sends queued commands as far as the window allows and reads their replies in order. Send moves a
 * command from m_unsent to m_awaited, and ReadNext takes it off there and calls its reader.
 * m_nAwaitedBytes is the sum of the expected replies in m_awaited.
 */
#include "net/CommandPipeline.h"

#include <algorithm>
#include <utility>

void CCommandPipeline::Add(CPipelinedCommand command) { m_unsent.push_back(std::move(command)); }

bool CCommandPipeline::Fits(size_t bytes) const {
    // With nothing awaited any size may go out; otherwise a reply larger than the window would
    // hold up the queue for good.
    if (m_awaited.empty()) return true;
    if (static_cast<int>(m_awaited.size()) >= std::max(m_window.m_nCommands, 1)) return false;
    // The first test keeps the unsigned subtraction from wrapping after such an oversized reply.
    return m_nAwaitedBytes <= m_window.m_nReplyBytes &&
           bytes <= m_window.m_nReplyBytes - m_nAwaitedBytes;
}

void CCommandPipeline::Send() {
    while (!m_unsent.empty() && Fits(m_unsent.front().m_nReplyBytes)) {
        CPipelinedCommand& command = m_unsent.front();
        m_pop3.QueueCommand(command.m_strLine);
        m_awaited.push_back({std::move(command.m_fnRead), command.m_nReplyBytes});
        m_nAwaitedBytes += command.m_nReplyBytes;
        m_unsent.pop_front();
    }
}

bool CCommandPipeline::ReadNext() {
    Send();
    if (m_awaited.empty()) return false;
    // The entry is taken off and its bytes released before the reader runs, so the counts hold
    // even if the reader adds commands or throws.
    Owed next = std::move(m_awaited.front());
    m_awaited.pop_front();
    m_nAwaitedBytes -= next.bytes;
    next.read();
    return true;
}

void CCommandPipeline::Drain() {
    while (ReadNext()) {
    }
}

void CCommandPipeline::DropUnsent() { m_unsent.clear(); }

void CCommandPipeline::Run(const CommandSource& next) {
    bool more = true;
    for (;;) {
        Send();
        // The source is asked only while what it gives can go out at once.
        while (more && m_unsent.empty() && HasRoom()) {
            CPipelinedCommand command;
            more = next(command);
            if (!more) break;
            m_unsent.push_back(std::move(command));
            // A command too large for the room left stays in m_unsent, which ends this loop until
            // a reply has been read.
            Send();
        }
        if (!ReadNext() && !more && m_unsent.empty()) return;
    }
}

void RunPipelined(CPop3& pop3, CPipelineWindow window, const CommandSource& next) {
    CCommandPipeline pipeline(pop3, window);
    pipeline.Run(next);
}
