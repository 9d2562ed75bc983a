// The transport of the deletion pass, apart from what it decides: fetching
// the current header of messages by number, fetching messages whole, and
// deleting messages by number. With a window that pipelines the commands go
// out together, as far as it allows; with one command at a time each waits
// for the reply to the one before.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/MailHeader.h"
#include "net/CommandPipeline.h"
#include "net/Pop3.h"

// LIST n and TOP n 1 for each n of numbers, in that order, within window.
// Gives the records built from the replies (number n, the size from LIST,
// the header and one body line), in the order of numbers; null for a
// message whose LIST or TOP the server answered negatively (a message
// another client removed meanwhile): the conversation goes on. fetched(i),
// when given, is called once the replies for numbers[i] have been read.
// last, when given, goes out behind the last TOP (a QUIT that needs no
// round trip of its own) and its reply is read after theirs.
std::vector<std::unique_ptr<CMailHeader>> FetchHeaders(
    CPop3& pop3, const std::vector<int>& numbers, CPipelineWindow window,
    const std::function<void(size_t index)>& fetched = {}, const CPipelinedCommand* last = nullptr);

// Where the messages fetched whole go, as their bytes arrive (never held
// whole): for each message whose RETR was answered positively, Begin, Data
// as often as pieces come, then End once its data is complete; one message
// after the other, in the order asked for.
class IRetrievedData {
public:
    virtual ~IRetrievedData() = default;
    // number: the message's; size: LIST's.
    virtual void Begin(int number, long size) = 0;
    virtual void Data(std::string_view bytes) = 0;
    virtual void End() = 0;
};

// One message fetched whole.
struct CRetrieved {
    // Built from its header and first body line as FetchHeaders builds a
    // record from TOP n 1 (see CRetrievedRecord); null when LIST or RETR
    // was answered negatively.
    std::unique_ptr<CMailHeader> record;
    bool listed = false;  // LIST n was answered positively
    // RETR's negative answer (after a positive LIST), for the user.
    std::string refusal;
};

// LIST n and RETR n for each n of numbers, in that order, within window;
// each message's bytes go to data. A negative
// answer to LIST or RETR is an answer, not a failure: the conversation goes
// on. fetched(i), when given, is called once message numbers[i] is read.
std::vector<CRetrieved> RetrieveMessages(CPop3& pop3, const std::vector<int>& numbers,
                                         CPipelineWindow window, IRetrievedData& data,
                                         const std::function<void(size_t index)>& fetched = {});

// DELE n for each n of numbers, in that order, within window. A refused
// DELE is thrown as by CPop3::Delete.
void DeleteMessages(CPop3& pop3, const std::vector<int>& numbers, CPipelineWindow window);
