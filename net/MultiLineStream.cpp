#include "net/MultiLineStream.h"

#include <cstring>

#include "net/Pop3.h"

void CDotUnstuffer::Give(std::string_view bytes, const Sink& sink) {
    if (bytes.empty()) return;
    m_nDelivered += bytes.size();
    sink(bytes);
}

size_t CDotUnstuffer::Feed(std::string_view data, const Sink& sink) {
    // The bytes from run to at go to the sink in one piece, broken only
    // where a stuffing dot (or a held-back dot and CR) is taken out.
    size_t at = 0;
    size_t run = 0;
    while (at < data.size() && m_state != State::Ended) {
        const char c = data[at];
        switch (m_state) {
            case State::LineStart:
                if (c == '.') {
                    Give(data.substr(run, at - run), sink);
                    m_state = State::Dot;
                    run = ++at;  // the dot is held back
                } else {
                    m_state = State::InLine;
                }
                break;
            case State::Dot:
                if (c == '\r') {
                    m_state = State::DotCr;
                    run = ++at;  // and so is the CR
                } else if (c == '\n') {
                    m_state = State::Ended;
                    run = ++at;
                } else {
                    m_state = State::InLine;  // the stuffing dot is dropped
                }
                break;
            case State::DotCr:
                if (c == '\n') {
                    m_state = State::Ended;
                    run = ++at;
                } else {
                    Give("\r", sink);  // a line of its own that began with a dot and a CR
                    m_state = State::InLine;
                }
                break;
            case State::InLine: {
                const void* lf = std::memchr(data.data() + at, '\n', data.size() - at);
                if (!lf) {
                    at = data.size();
                    break;
                }
                at = static_cast<size_t>(static_cast<const char*>(lf) - data.data()) + 1;
                m_state = State::LineStart;
                break;
            }
            case State::Ended:
                break;
        }
    }
    Give(data.substr(run, at - run), sink);
    return at;
}

uint64_t ReadMultiLineData(CPop3& pop3, const CDotUnstuffer::Sink& sink) {
    CDotUnstuffer unstuffer;
    for (;;) {
        const std::string_view unread = pop3.Unread();
        if (!unread.empty()) {
            pop3.Consume(unstuffer.Feed(unread, sink));
            if (unstuffer.Ended()) return unstuffer.Delivered();
        }
        pop3.ReceiveData();
    }
}
