// The transport of the deletion pass, apart from what it decides: fetching
// the current header of messages by number, and deleting messages by
// number. With a window that pipelines the commands go out together, as
// far as it allows; with one command at a time each waits for the reply to
// the one before.
#pragma once

#include <functional>
#include <memory>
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

// DELE n for each n of numbers, in that order, within window. A refused
// DELE is thrown as by CPop3::Delete.
void DeleteMessages(CPop3& pop3, const std::vector<int>& numbers, CPipelineWindow window);
