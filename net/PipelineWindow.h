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

// The window of a server that offers PIPELINING (RFC 2449): 8,192 commands
// and 16 MB of expected replies. Against Dovecot through a delay proxy the
// listing of 10,000 messages then keeps pace with a minimal pipelined client
// at its best window (1.23 s against 1.08 s at 20 ms, 1.43 s against 1.64 s
// at 100 ms, 1.76 s against 2.14 s at 200 ms). The commands on their way
// take about 120 KB; the replies wait in the kernel's buffers, and writing
// never stops the reading, so a server that stops reading while its replies
// wait is read from, not waited for.
inline constexpr CPipelineWindow kPipeliningWindow{8192, size_t(16) << 20};

// What a reply of one status line is expected to take.
inline constexpr size_t kStatusReplyBytes = 64;

// What the reply to TOP n lines is expected to take for a message of
// messageSize octets (0 or less: not known yet): a header of a few KB and
// the lines asked for, never more than the message with its status line.
size_t TopReplyEstimate(long messageSize, int lines);
