/*
 * Finds the address in a sender value with a single scan that tracks quotes, nested comments and
 * the latest open angle bracket. Text outside comments is gathered on the way, as the fallback for
 * a value without a filled bracket pair. Either result is trimmed and put in ASCII lower case.
 */
#include "mail/MailAddress.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::string SenderAddress(std::string_view from) {
    // One pass: the text outside comments, and the last <...> outside
    // quotes and comments.
    std::string outside;
    std::string_view angle;
    bool quoted = false;
    int depth = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < from.size(); ++i) {
        const char c = from[i];
        // A backslash in quotes or in a comment takes the next character with it, so an escaped
        // quote or parenthesis changes no state. In a comment both are dropped.
        if (c == '\\' && (quoted || depth > 0) && i + 1 < from.size()) {
            if (depth == 0) outside += from.substr(i, 2);
            ++i;
            continue;
        }
        if (depth > 0) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (!quoted) {
            if (c == '(') {
                ++depth;
                continue;
            }
            // A later "<" restarts the bracket, so "a <b <c@d>" gives "c@d".
            if (c == '<') open = i;
            if (c == '>' && open != std::string_view::npos) {
                angle = from.substr(open + 1, i - open - 1);
                open = std::string_view::npos;
            }
        }
        outside += c;
    }
    if (!angle.empty()) return Lower(Trimmed(angle));
    return Lower(Trimmed(outside));
}
