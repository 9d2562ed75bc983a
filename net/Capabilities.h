// What a server says it can do, as its answer to CAPA (RFC 2449) lists it:
// one capability a line, a tag and its arguments, e.g. "PIPELINING",
// "TOP", "UIDL", "STLS", "SASL PLAIN LOGIN". A server that refuses CAPA, or
// does not know it, offers nothing beyond RFC 1939's commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CCapabilities {
public:
    // Takes one line of the CAPA answer (no line end); empty lines count
    // for nothing.
    void Add(std::string_view line);
    void Clear() { m_lines.clear(); }

    // True when a line's tag is tag, compared without regard to case.
    bool Has(std::string_view tag) const;
    bool Empty() const { return m_lines.empty(); }
    const std::vector<std::string>& Lines() const { return m_lines; }

    // A server lists at most this many capabilities; later lines are dropped.
    static constexpr size_t kMaxLines = 256;

private:
    std::vector<std::string> m_lines;
};
