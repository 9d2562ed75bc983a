#include "mail/SenderText.h"

#include <vector>

#include "mail/AddressList.h"
#include "mail/CodePage.h"
#include "mail/DecodedText.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
constexpr size_t npos = std::string_view::npos;

std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == npos) return {};
    size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::string_view TrimLeft(std::string_view text) {
    size_t first = text.find_first_not_of(kWhiteSpace);
    return first == npos ? std::string_view() : text.substr(first);
}

// Walks a text character by character; in CP932 a trail byte may be "\" or
// "@", which must not be read on its own.
class Scanner {
public:
    Scanner(std::string_view text, TextCode code) : m_text(text), m_code(code) {}

    size_t Next(size_t pos) const {
        return pos + (m_code == TextCode::kSjis ? SjisCharWidth(m_text, pos) : 1);
    }

    // The position of the byte that closes the bracket opened at pos ('"',
    // '(' or '<'), or npos when it is never closed. Quoted strings and
    // comments know backslash escapes; comments nest.
    size_t Close(size_t pos) const {
        char open = m_text[pos];
        char close = open == '(' ? ')' : open == '<' ? '>' : '"';
        int depth = 1;
        for (size_t i = Next(pos); i < m_text.size(); i = Next(i)) {
            char c = m_text[i];
            if (c == '\\' && open != '<') {
                i = Next(i);
                if (i >= m_text.size()) break;
            } else if (c == close && --depth == 0) {
                return i;
            } else if (c == '(' && open == '(') {
                ++depth;
            }
        }
        return npos;
    }

    // The first c in [from, to) outside the closed brackets named in skip.
    size_t Find(char c, std::string_view skip, size_t from = 0, size_t to = npos) const {
        to = std::min(to, m_text.size());
        for (size_t i = from; i < to; i = Next(i)) {
            char here = m_text[i];
            if (here == c) return i;
            if (skip.find(here) == npos) continue;
            size_t end = Close(i);
            if (end != npos) i = end;
        }
        return npos;
    }

    // Whether [from, to) holds an address: an "@", or a "<" that is closed.
    bool HasAddress(size_t from, size_t to) const {
        if (Find('@', "", from, to) != npos) return true;
        size_t open = Find('<', "", from, to);
        return open != npos && Close(open) < to;
    }

private:
    std::string_view m_text;
    TextCode m_code;
};

// One mailbox (or a value that is none), as the sender column has always
// shown it, "<" and "(" being looked for outside quoted strings.
std::string FormatMailbox(std::string_view s, TextCode code) {
    Scanner scan(s, code);
    std::string name;
    std::string address;
    bool split = false;
    size_t open = scan.Find('<', "\"");
    if (open != npos && open > 0) {
        // name <address> [more name]
        name = s.substr(0, open);
        s = s.substr(open + 1);
        size_t close = s.find('>');
        if (close != npos) address = s.substr(0, close);
        name += close == npos ? s : s.substr(close + 1);
        split = true;
    } else if ((open = scan.Find('(', "\"")) != npos && open > 0) {
        // address (name) [more address]
        address = s.substr(0, open);
        s = s.substr(open + 1);
        size_t close = s.find(')');
        if (close != npos) name = s.substr(0, close);
        address += close == npos ? s : s.substr(close + 1);
        split = true;
    }
    std::string_view trimmedName = Trim(name);
    std::string_view trimmedAddress = Trim(address);
    if (!trimmedName.empty()) {
        return std::string(trimmedName) + "  <" + std::string(trimmedAddress) + ">";
    }
    // A sender split into name and address whose name is empty (" <address>",
    // "address ()") shows the bare address.
    if (split) return std::string(trimmedAddress);
    return std::string(TrimLeft(s));
}

struct Range {
    size_t begin;
    size_t end;
};

// The mailboxes of a list in [begin, end): parts between commas outside
// brackets; a part without an address (an "@" or a closed "<...>") joins the
// next one (the last such part the one before it); an empty part counts for
// nothing.
std::vector<Range> Mailboxes(const Scanner& scan, std::string_view text, size_t begin, size_t end) {
    std::vector<Range> parts;
    bool pending = false;  // the last part still waits for its address
    for (size_t from = begin; from <= end;) {
        size_t comma = scan.Find(',', "\"(<", from, end);
        size_t to = comma == npos ? end : comma;
        std::string_view part = text.substr(from, to - from);
        if (!Trim(part).empty()) {
            bool address = scan.HasAddress(from, to);
            if (pending) {
                parts.back().end = to;
            } else {
                parts.push_back({from, to});
            }
            pending = !address;
        }
        from = to + 1;
    }
    if (pending && parts.size() > 1) {
        Range last = parts.back();
        parts.pop_back();
        parts.back().end = last.end;
    }
    return parts;
}

std::string Others(size_t count, TextCode code) {
    std::string n = std::to_string(count);
    if (code == TextCode::kSjis) return " \x91\xBC" + n + "\x8C\x8F";
    return " 他" + n + "件";
}

}  // namespace

std::string FormatSenderText(std::string_view from, TextCode code) {
    Scanner scan(from, code);
    size_t colon = scan.Find(':', "\"(<");
    size_t semicolon = colon == npos ? npos : scan.Find(';', "\"(<", colon + 1);
    bool group = semicolon != npos;
    std::vector<Range> boxes =
        group ? Mailboxes(scan, from, colon + 1, semicolon) : Mailboxes(scan, from, 0, from.size());
    if (boxes.empty() || (!group && boxes.size() < 2)) return FormatMailbox(from, code);
    std::string first =
        FormatMailbox(from.substr(boxes[0].begin, boxes[0].end - boxes[0].begin), code);
    if (first.empty()) return FormatMailbox(from, code);
    return boxes.size() > 1 ? first + Others(boxes.size() - 1, code) : first;
}

std::string FormatSenderForReading(std::string_view rawFrom, const CDeclaredCharset& declared) {
    const std::optional<std::vector<CMailbox>> mailboxes =
        ReadAddressList(DecodeHeaderStructure(rawFrom, declared));
    if (!mailboxes) return FormatSenderText(DecodeHeaderToUtf8(rawFrom, declared), TextCode::kUtf8);
    const CMailbox& first = mailboxes->front();
    std::string sender = first.name.empty() ? first.address : first.name + "  <" + first.address + ">";
    if (mailboxes->size() > 1) sender += Others(mailboxes->size() - 1, TextCode::kUtf8);
    return sender;
}
