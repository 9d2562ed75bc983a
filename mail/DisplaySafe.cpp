/*
 * Makes text fit to show by repairing its UTF-8 and then filtering it one character at a time.
 * PaneText and CellText both run Safe and differ only in its flag, which decides whether line ends
 * and tabs survive or become spaces. ValidUtf8 has to run first, because SequenceLength and
 * CodePoint rely on the lead byte and check nothing themselves.
 */
#include "mail/DisplaySafe.h"

#include <algorithm>
#include <cstdint>

#include "mail/CodePage.h"

namespace {

// The length of the sequence that begins with lead, in valid UTF-8.
size_t SequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The code point of the well-formed UTF-8 sequence at text[pos] of length.
uint32_t CodePoint(std::string_view text, size_t pos, size_t length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    switch (length) {
        case 1:
            return byte(0);
        case 2:
            // The lead byte gives the high bits and each continuation byte six more: C2 85 is 0x02
            // << 6 | 0x05, which is U+0085.
            return (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
        case 3:
            return (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
        default:
            return (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 |
                   (byte(3) & 0x3Fu);
    }
}

bool IsBidiControl(uint32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool IsLineEnd(uint32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Also true for TAB, LF, CR and NEL, so Safe has to test for line ends and TAB before it asks
// this.
bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string Safe(std::string_view utf8, bool cell) {
    const std::string valid = ValidUtf8(utf8);
    std::string out;
    out.reserve(valid.size());
    for (size_t pos = 0; pos < valid.size();) {
        const size_t length =
            std::min(SequenceLength(static_cast<unsigned char>(valid[pos])), valid.size() - pos);
        const uint32_t c = CodePoint(valid, pos, length);
        const std::string_view character(valid.data() + pos, length);
        pos += length;
        // Dropped without a replacement mark, unlike the other controls.
        if (IsBidiControl(c)) continue;
        if (IsLineEnd(c)) {
            // A CR LF pair is one line end.
            if (c == '\r' && pos < valid.size() && valid[pos] == '\n') ++pos;
            out += cell ? ' ' : '\n';
        } else if (c == '\t') {
            out += cell ? ' ' : '\t';
        } else if (IsControl(c)) {
            out += kReplacementUtf8;
        } else {
            out += character;
        }
    }
    return out;
}

}  // namespace

std::string PaneText(std::string_view utf8) { return Safe(utf8, false); }

std::string CellText(std::string_view utf8) { return Safe(utf8, true); }
