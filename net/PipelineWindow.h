// How much a pipelined conversation may have on its way at once: a number
// of commands awaiting their replies, and a number of bytes those replies
// are expected to take. A command goes out only while both stay within
// their bounds; the first command awaited goes out whatever its reply, so
// that no command waits for ever.
#pragma once

#include <cstddef>
#include <cstdint>

struct CPipelineWindow {
    static constexpr size_t kNoByteBound = SIZE_MAX;

    int m_nCommands = 1;
    size_t m_nReplyBytes = kNoByteBound;

    // The conversation of one command at a time: a command goes out once
    // the reply to the one before has been read.
    static constexpr CPipelineWindow OneAtATime() { return {1, kNoByteBound}; }
    bool Pipelines() const { return m_nCommands > 1; }
};

// The window of a server that offers PIPELINING (RFC 2449). MEASURE-ME
inline constexpr CPipelineWindow kPipeliningWindow{8192, size_t(16) << 20};

// What a reply of one status line is expected to take.
inline constexpr size_t kStatusReplyBytes = 64;

// What the reply to TOP n lines is expected to take for a message of
// messageSize octets (0 or less: not known yet): a header of a few KB and
// the lines asked for, never more than the message with its status line.
size_t TopReplyEstimate(long messageSize, int lines);
