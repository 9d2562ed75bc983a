// The charset a message declares for its text: the charset parameter of the
// Content-Type in its header. Raw 8-bit header text that is not UTF-8 is
// read in it first for display (Chinese bounces write their subjects raw in
// the GB2312 their Content-Type names).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The charset parameter of the first Content-Type line of a raw header
// (continuation lines joined), as written; empty when there is none.
std::string ContentTypeCharset(std::string_view rawHeader);

// A message's declared charset, looked for in its header only when first
// asked for: most header values are ASCII or encoded words and never need
// it. The header must outlive the object.
class CDeclaredCharset {
public:
    // No charset declared.
    CDeclaredCharset() = default;
    // The charset of rawHeader's Content-Type.
    explicit CDeclaredCharset(std::string_view rawHeader) : m_header(rawHeader) {}
    // A charset already known.
    static CDeclaredCharset Named(std::string charset);

    // The label, empty when none.
    const std::string& Name() const;

private:
    std::string_view m_header;
    mutable std::optional<std::string> m_name;
};
