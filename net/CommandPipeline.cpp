#include "net/CommandPipeline.h"

#include <algorithm>
#include <deque>
#include <utility>

void RunPipelined(CPop3& pop3, int window, const CommandSource& next) {
    const size_t limit = static_cast<size_t>(std::max(window, 1));
    std::deque<std::function<void()>> awaiting;
    bool more = true;
    for (;;) {
        while (more && awaiting.size() < limit) {
            CPipelinedCommand command;
            more = next(command);
            if (!more) break;
            pop3.QueueCommand(command.m_strLine);
            awaiting.push_back(std::move(command.m_fnRead));
        }
        if (awaiting.empty()) return;
        std::function<void()> read = std::move(awaiting.front());
        awaiting.pop_front();
        read();
    }
}
