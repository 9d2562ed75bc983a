// The body of a message as a reader wants it: MIME structure, transfer
// encodings and charsets undone (with GMime), the text to read chosen, and
// every other part named in one line.
//
// The text is the message's own: its first text/plain part that is not an
// attachment; without one, its first text/html part, handed on as HTML for
// the user interface to turn into plain text. Nested multiparts are
// searched; a part inside an attached message, or after the first part of a
// delivery report (multipart/report: the status, the returned message), is
// taken only when the message has no text of its own. A part whose
// Content-Type is empty or no media type is text/plain (RFC 2045, 5.2). The
// other renderings of a multipart/alternative are not listed; an attached
// message that does not hold the text is one line of its own.
//
// Input may be cut short (only the first lines of the body fetched) or
// broken (a boundary that never comes, a charset nobody knows, base64 with
// stray characters, content that is not in the transfer encoding its header
// names, an encoding nobody knows): what can be decoded is shown, and a note
// says what could not be, so that nothing undecoded passes for text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CMimeBody {
    // The text to read, UTF-8 with "\n" line ends; HTML source when m_bHtml.
    std::string m_strText;
    bool m_bHtml = false;
    // The fetch stopped inside the text part: more of it follows.
    bool m_bTextCut = false;
    // One line per other part: name, type and approximate size.
    std::vector<std::string> m_parts;
    // What could not be shown as it is, one line each.
    std::vector<std::string> m_notes;
};

// header: the header lines as received, each ending in CR LF. body: the body
// lines as received (after dot-unstuffing). cutShort: the body ends where
// the fetch stopped, not where the message ends.
CMimeBody DecodeMimeBody(std::string_view header, std::string_view body, bool cutShort);

// UTF-8 text as the preview shows it (PaneText): line ends become "\n",
// other control characters (TAB kept) and invalid UTF-8 become U+FFFD,
// bidirectional controls are left out.
std::string PlainDisplayText(std::string_view utf8);

// A size for a part line: "512 バイト", "約 24 KB"; rounded to the nearest
// kilobyte, at least 1.
std::string ApproximateSize(size_t octets);
