// What the MIME parser (GMime) is given of a message: the header and body
// bounded, so that no input reaches its recursive parts unbounded. GMime
// parses every address header it meets as it builds a message (also those
// of attached messages), recursing into groups: a To header of 100 KB of
// nested groups takes the stack. The body's own MIME structure is parsed
// recursively too, level by level.
#pragma once

#include <string>
#include <string_view>

struct CMimeInput {
    std::string text;      // header, empty line, body
    bool trimmed = false;  // something was left out (a note says so)
    bool cut = false;      // the body ends before its end (too deeply nested)
};

// header: the header lines as received, each ending in CR LF; body: the
// body lines as received. The address headers of the message's own header
// are left out (the body's decoding never reads them); an address header
// inside the body (an attached message) whose value is longer than
// kMaxAddressBytes or holds more than kMaxGroups colons keeps its name and
// loses its value; the body ends before its kMaxNesting-th multipart or
// attached message.
CMimeInput BoundedMimeInput(std::string_view header, std::string_view body);

inline constexpr size_t kMaxAddressBytes = 8192;
inline constexpr int kMaxGroups = 64;
inline constexpr int kMaxNesting = 64;
