/*
 * Pipelines LIST with TOP or RETR for each message number, or DELE alone, over one conversation.
 * RunPipelined asks a generator lambda for commands until it returns false, and each command
 * carries the callback that reads its own reply. Commands may go out before earlier replies are
 * read, so what a callback learns reaches later ones through vectors shared by index. Replies are
 * read in the order the commands went out, which lets the TOP or RETR callback rely on what its
 * LIST callback stored.
 */
#include "mailbox/MessageCommands.h"

#include <list>
#include <string>

#include "mail/CodePage.h"
#include "mailbox/RetrievedRecord.h"
#include "net/BlockingSocketException.h"
#include "net/CommandPipeline.h"
#include "net/MultiLineStream.h"

std::vector<std::unique_ptr<CMailHeader>> FetchHeaders(
    CPop3& pop3, const std::vector<int>& numbers, CPipelineWindow window,
    const std::function<void(size_t index)>& fetched, const CPipelinedCommand* last) {
    // Grows by one entry for each TOP reply, null or not, so position i belongs to numbers[i].
    std::vector<std::unique_ptr<CMailHeader>> records;
    std::vector<long> sizes(numbers.size(), 0);
    std::vector<char> listed(numbers.size(), 0);
    // Two steps make one message: step / 2 is its index, an even step sends LIST and an odd one
    // the second command. Step 5, for example, is the TOP of numbers[2].
    size_t step = 0;
    // Starting as true when there is no last command ends the generator right after the final TOP.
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
                    // The reply is read even after a refused LIST, because the TOP goes out
                    // regardless; leaving its reply unread would shift every later callback onto
                    // the wrong one.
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

namespace {

// The reply line without its line end.
std::string ReplyText(const char* line) {
    // Copied because the line buffer belongs to the conversation; "-ERR gone\r\n" becomes "-ERR
    // gone".
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// What a RETR reply is reckoned at before LIST has given the size.
constexpr size_t kUnlistedRetrBytes = 64 * 1024;

// A RETR reply far longer than LIST's size is a broken answer.
[[noreturn]] void TooLong(size_t bound) {
    throw CBlockingSocketException(Utf8ToSjis("CPop3::Retr()\n サーバーの応答が正しくありません: "
                                              "RETRの応答が ") +
                                   std::to_string(bound) + Utf8ToSjis(" バイトを超えました"));
}

}  // namespace

std::vector<CRetrieved> RetrieveMessages(CPop3& pop3, const std::vector<int>& numbers,
                                         CPipelineWindow window, IRetrievedData& data,
                                         const std::function<void(size_t index)>& fetched) {
    // Sized in advance and never resized, since callbacks fill the entries by index as replies
    // come in.
    std::vector<CRetrieved> retrieved(numbers.size());
    std::vector<long> sizes(numbers.size(), 0);
    size_t step = 0;
    RunPipelined(pop3, window, [&](CPipelinedCommand& next) {
        const size_t i = step / 2;
        if (i >= numbers.size()) return false;
        const int number = numbers[i];
        if (step++ % 2 == 0) {
            next = {CPop3::ListCommand(number), [&pop3, &sizes, &retrieved, i] {
                        retrieved[i].listed = pop3.TryReadListReply(&sizes[i]);
                    }};
            return true;
        }
        // The size comes with LIST, whose reply may not be read yet.
        const size_t expected = sizes[i] > 0 ? static_cast<size_t>(sizes[i]) + kStatusReplyBytes
                                             : kUnlistedRetrBytes;
        // The expected size was worked out as the command was built, while this callback runs
        // after the LIST reply. With that reply still unread the estimate is 65536 bytes, yet
        // sizes[i] holds LIST's answer by the time it is used below.
        next = {CPop3::RetrCommand(number), [&, i, number] {
                    CRetrieved& message = retrieved[i];
                    if (!pop3.ReadStatusLine("CPop3::Retr()")) {
                        // Kept only after a positive LIST; when LIST was refused too, refusal
                        // stays empty and the caller sees a message that is not there.
                        if (message.listed) message.refusal = ReplyText(pop3.m_pLineBuf);
                    } else {
                        CRetrievedRecord head;
                        data.Begin(number, sizes[i]);
                        // Dot-stuffing can double a message, no more.
                        const size_t bound = CPop3::TopReplyBound(message.listed ? sizes[i] : 0);
                        size_t received = 0;
                        ReadMultiLineData(pop3, [&](std::string_view bytes) {
                            received += bytes.size();
                            // Checked before the piece is passed on, so data never gets bytes
                            // beyond the bound. The exception also skips End, which is how a
                            // receiver knows a message stayed incomplete.
                            if (received > bound) TooLong(bound);
                            head.Add(bytes);
                            data.Data(bytes);
                        });
                        data.End();
                        // Without LIST's answer there is no size to build a record with, so the
                        // record stays null although the data has been passed on.
                        if (message.listed) {
                            message.record = head.Record(number, static_cast<int32_t>(sizes[i]));
                        }
                    }
                    if (fetched) fetched(i);
                },
                expected};
        return true;
    });
    return retrieved;
}

void DeleteMessages(CPop3& pop3, const std::vector<int>& numbers, CPipelineWindow window) {
    size_t i = 0;
    RunPipelined(pop3, window, [&](CPipelinedCommand& next) {
        if (i >= numbers.size()) return false;
        // The index advances as the command is built, not as its reply is read. With a pipelining
        // window, later DELEs may already be on their way when a refusal is thrown.
        next = {CPop3::DeleteCommand(numbers[i++]), [&pop3] { pop3.ReadDeleteReply(); }};
        return true;
    });
}
