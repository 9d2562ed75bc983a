// A conversation as a queue of commands, each with the reader of its reply
// and what that reply is expected to take. Commands go out in the order
// they were added, as far as the window allows (see CPipelineWindow): a
// command waits until the commands awaited before it and their expected
// replies leave it room. Replies are read strictly in order, by their own
// readers. A command goes out only when a reply is about to be read
// (CPop3::QueueCommand), and queued commands are written while the reply
// is awaited, so writing never stops the reading: a server that stops
// reading while its replies wait is read from, not waited for.
//
// With the window of one command at a time this is the conversation of RFC
// 1939: a command goes out, its reply is read, and only then the next
// command goes out; a command added but not yet sent can be dropped again.
//
// A reader that throws ends the run at once; commands not yet sent never
// go out.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "net/PipelineWindow.h"
#include "net/Pop3.h"

struct CPipelinedCommand {
    std::string m_strLine;                        // the command with its CR LF
    std::function<void()> m_fnRead;               // reads the reply
    size_t m_nReplyBytes = kStatusReplyBytes;     // what the reply is expected to take
};

// Gives the next command and true, or false when there are no more. It is
// asked only when the window has room for another command.
using CommandSource = std::function<bool(CPipelinedCommand& next)>;

class CCommandPipeline {
public:
    CCommandPipeline(CPop3& pop3, CPipelineWindow window) : m_pop3(pop3), m_window(window) {}
    CCommandPipeline(const CCommandPipeline&) = delete;
    CCommandPipeline& operator=(const CCommandPipeline&) = delete;

    // The window from now on; commands on their way stay so.
    void SetWindow(CPipelineWindow window) { m_window = window; }
    const CPipelineWindow& Window() const { return m_window; }

    // Puts command behind the commands added before it.
    void Add(CPipelinedCommand command);
    // Sends what the window allows, then reads the reply of the oldest
    // command sent. False when no command was waiting to be answered.
    bool ReadNext();
    // Reads replies until every command added has been sent and answered.
    void Drain();
    // Forgets the commands added and not sent yet.
    void DropUnsent();
    // Adds the commands of next as the window has room for them and reads
    // the replies, until next has no more and every reply has been read.
    void Run(const CommandSource& next);

    int Awaited() const { return static_cast<int>(m_awaited.size()); }
    int Unsent() const { return static_cast<int>(m_unsent.size()); }

private:
    struct Owed {
        std::function<void()> read;
        size_t bytes;
    };

    // Whether a command whose reply takes bytes may go out now.
    bool Fits(size_t bytes) const;
    // Whether the window has room for another command of the smallest reply.
    bool HasRoom() const { return Fits(kStatusReplyBytes); }
    // Sends the commands not sent yet, in order, while they fit.
    void Send();

    CPop3& m_pop3;
    CPipelineWindow m_window;
    std::deque<CPipelinedCommand> m_unsent;
    std::deque<Owed> m_awaited;
    size_t m_nAwaitedBytes = 0;
};

// Runs the commands of next through pop3 within window.
void RunPipelined(CPop3& pop3, CPipelineWindow window, const CommandSource& next);
