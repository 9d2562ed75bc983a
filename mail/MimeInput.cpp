/*
 * Copies a message into one bounded text, which DecodeMimeBody hands to the GMime parser. The
 * header goes first without its address fields, then a blank line, then the body, scanned once
 * from top to bottom. There an address field over a limit keeps only its name, and the copy ends
 * at the multipart or attached message that reaches the nesting limit. Either bound sets trimmed,
 * the early end sets cut as well, and dropping addresses from the header sets neither.
 */
#include "mail/MimeInput.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::array<std::string_view, 18> kAddressHeaders = {
    "from",        "sender",      "reply-to",        "to",
    "cc",          "bcc",         "resent-from",     "resent-sender",
    "resent-to",   "resent-cc",   "resent-bcc",      "return-path",
    "delivered-to", "errors-to",  "mail-followup-to", "mail-reply-to",
    "disposition-notification-to", "x-original-to"};

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return lower;
}

// The lower-case name of a header line ("to" for "To: x"); empty when the
// line is no header line or a continuation.
std::string NameOf(std::string_view line) {
    if (line.empty() || line[0] == ' ' || line[0] == '\t') return {};
    const size_t colon = line.find(':');
    // The colon's index is the length of the name, so 64 characters pass and 65 do not.
    if (colon == std::string_view::npos || colon == 0 || colon > 64) return {};
    for (size_t i = 0; i < colon; ++i) {
        if (line[i] <= ' ' || line[i] > '~') return {};
    }
    return Lower(line.substr(0, colon));
}

bool IsAddressHeader(const std::string& name) {
    return std::find(kAddressHeaders.begin(), kAddressHeaders.end(), name) != kAddressHeaders.end();
}

// A logical header line: the line and its continuation lines.
struct Field {
    std::string name;
    std::string_view text;  // every line of it, line ends included
};

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // Each line keeps its "\n", so the pieces joined give the text back: "a\nb" becomes "a\n"
        // and "b".
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The value is the whole field, name included, so its own colon counts too: "To: a:b;" has two.
bool TooDeep(std::string_view value) {
    if (value.size() > kMaxAddressBytes) return true;
    return std::count(value.begin(), value.end(), ':') > kMaxGroups;
}

bool OpensNesting(const std::string& name, std::string_view line) {
    if (name != "content-type") return false;
    const std::string value = Lower(line.substr(line.find(':') + 1));
    const size_t start = value.find_first_not_of(" \t");
    return start != std::string::npos &&
           (value.compare(start, 10, "multipart/") == 0 ||
            value.compare(start, 14, "message/rfc822") == 0);
}

}  // namespace

CMimeInput BoundedMimeInput(std::string_view header, std::string_view body) {
    CMimeInput input;
    // The message's own header: every field but the addresses.
    bool skipping = false;
    for (std::string_view line : Lines(header)) {
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        // Continuation lines keep the decision made for their field's first line, so a folded
        // address list goes as a whole.
        if (!continuation) skipping = IsAddressHeader(NameOf(line));
        if (!skipping) input.text += line;
    }
    input.text += "\r\n";
    // The body: address fields of attached messages bounded, the nesting too.
    const std::vector<std::string_view> lines = Lines(body);
    int nesting = 0;
    for (size_t i = 0; i < lines.size();) {
        // Headers of parts and ordinary text are not told apart here: a text line such as "To: x"
        // is handled as a field too.
        const std::string name = NameOf(lines[i]);
        size_t end = i + 1;
        if (!name.empty()) {
            while (end < lines.size() && !lines[end].empty() &&
                   (lines[end][0] == ' ' || lines[end][0] == '\t')) {
                ++end;
            }
        }
        // The count never goes down, so openers side by side add up like nested ones. The one that
        // reaches the limit is not copied.
        if (OpensNesting(name, lines[i]) && ++nesting >= kMaxNesting) {
            input.trimmed = input.cut = true;
            break;
        }
        if (IsAddressHeader(name)) {
            std::string value;
            for (size_t k = i; k < end; ++k) value += lines[k];
            if (TooDeep(value)) {
                input.text += std::string(lines[i].substr(0, lines[i].find(':') + 1)) + "\r\n";
                input.trimmed = true;
                i = end;
                continue;
            }
        }
        for (size_t k = i; k < end; ++k) input.text += lines[k];
        i = end;
    }
    return input;
}
