/*
 * Stores the server's capability lines as received and looks only at the first word of each when
 * asked for a tag; the arguments stay in the line for callers of Lines().
 */
#include "net/Capabilities.h"

#include <algorithm>
#include <cctype>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view TagOf(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && IsSpace(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !IsSpace(line[end])) ++end;
    return line.substr(start, end - start);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

void CCapabilities::Add(std::string_view line) {
    if (TagOf(line).empty() || m_lines.size() >= kMaxLines) return;
    m_lines.emplace_back(line);
}

bool CCapabilities::Has(std::string_view tag) const {
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
        return EqualIgnoringCase(TagOf(line), tag);
    });
}
