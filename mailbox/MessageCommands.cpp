#include "mailbox/MessageCommands.h"

#include <list>
#include <string>

std::vector<std::unique_ptr<CMailHeader>> FetchHeaders(
    CPop3& pop3, const std::vector<int>& numbers, CPipelineWindow window,
    const std::function<void(size_t index)>& fetched, const CPipelinedCommand* last) {
    std::vector<std::unique_ptr<CMailHeader>> records;
    std::vector<long> sizes(numbers.size(), 0);
    std::vector<char> listed(numbers.size(), 0);
    size_t step = 0;
    bool lastSent = last == nullptr;
    RunPipelined(pop3, window, [&](CPipelinedCommand& next) {
        const size_t i = step / 2;
        if (i >= numbers.size()) {
            if (lastSent) return false;
            lastSent = true;
            next = *last;
            return true;
        }
        const int number = numbers[i];
        if (step++ % 2 == 0) {
            next = {CPop3::ListCommand(number),
                    [&pop3, &sizes, &listed, i] { listed[i] = pop3.TryReadListReply(&sizes[i]); }};
            return true;
        }
        next = {CPop3::TopCommand(number, 1),
                [&, i, number] {
                    std::list<std::string> headerLines;
                    std::string body;
                    int lineCount = 1;
                    const bool topped = pop3.TryReadTopReply(
                        &headerLines, &lineCount, &body,
                        CPop3::TopReplyBound(listed[i] ? sizes[i] : 0));
                    records.push_back(listed[i] && topped
                                          ? std::make_unique<CMailHeader>(
                                                number, static_cast<int32_t>(sizes[i]),
                                                headerLines, body)
                                          : nullptr);
                    if (fetched) fetched(i);
                },
                TopReplyEstimate(0, 1)};
        return true;
    });
    return records;
}

void DeleteMessages(CPop3& pop3, const std::vector<int>& numbers, CPipelineWindow window) {
    size_t i = 0;
    RunPipelined(pop3, window, [&](CPipelinedCommand& next) {
        if (i >= numbers.size()) return false;
        next = {CPop3::DeleteCommand(numbers[i++]), [&pop3] { pop3.ReadDeleteReply(); }};
        return true;
    });
}
