// A conversation as a queue of commands, each with the reader of its reply.
// At most window commands are out at a time: the first ones go out
// together, and each time a reply has been read the next command is queued.
// Replies are read strictly in order, by their own readers; queued commands
// go out while replies are awaited (see CPop3::QueueCommand), so writing
// never stops the reading. With a window of 1 this is the conversation of
// one command at a time: a command goes out, its reply is read, and only
// then the next command goes out.
//
// A reader that throws ends the run at once; commands not yet queued are
// never asked for.
#pragma once

#include <functional>
#include <string>

#include "net/Pop3.h"

struct CPipelinedCommand {
    std::string m_strLine;           // the command with its CR LF
    std::function<void()> m_fnRead;  // reads the reply
};

// Gives the next command and true, or false when there are no more. It is
// asked only when there is room in the window.
using CommandSource = std::function<bool(CPipelinedCommand& next)>;

// Runs the commands of next through pop3 with at most window (at least 1)
// awaiting their replies.
void RunPipelined(CPop3& pop3, int window, const CommandSource& next);
