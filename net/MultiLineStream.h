// The data of a multi-line reply (RETR above all) as the bytes of the
// message it carries, streamed: a message of gigabytes, or one whose lines
// are longer than any buffer, costs the memory of the receive buffer and no
// more, and reaches the caller byte for byte as the server holds it (line
// ends as sent, the server's dot-stuffing taken back, the terminating line
// left out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

class CPop3;

// Takes the dot-stuffing of a multi-line reply back as its bytes arrive, in
// pieces cut anywhere. A line is what ends with LF (CR LF as a rule). A line
// that is a single dot (".\r\n", or ".\n") ends the reply; any other line
// that begins with a dot loses that dot (RFC 1939, 3); every other byte
// goes to the sink as it came.
class CDotUnstuffer {
public:
    // Gets the message's bytes, in as many pieces as it takes; a piece is
    // only valid during the call.
    using Sink = std::function<void(std::string_view bytes)>;

    // Takes bytes from the front of data, up to and including the
    // terminating line, and gives the message's bytes among them to sink.
    // Returns how many it took: all of data, or fewer when the reply ended
    // within it (the rest belongs to what follows); none once it has ended.
    size_t Feed(std::string_view data, const Sink& sink);
    bool Ended() const { return m_state == State::Ended; }
    // The message's bytes given to the sink so far.
    uint64_t Delivered() const { return m_nDelivered; }

private:
    enum class State {
        LineStart,  // at the first byte of a line
        Dot,        // after a dot that began the line
        DotCr,      // after a dot and a CR that began the line
        InLine,     // inside a line
        Ended,      // after the terminating line
    };
    void Give(std::string_view bytes, const Sink& sink);

    State m_state = State::LineStart;
    uint64_t m_nDelivered = 0;
};

// Reads the data of a multi-line reply whose positive status line pop3 has
// just read: first what pop3 has buffered, then from its connection as it
// comes (commands still queued go out meanwhile), and gives the message's
// bytes to sink. Returns the number of them. What follows the terminating
// line stays buffered for the next reply. Throws "ReadHeaderLine" when the
// connection closes before the end, and whatever the socket's waits throw
// (a time-out, a cancel); an exception from the sink leaves the reply half
// read.
uint64_t ReadMultiLineData(CPop3& pop3, const CDotUnstuffer::Sink& sink);
