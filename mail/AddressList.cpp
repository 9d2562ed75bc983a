#include "mail/AddressList.h"

#include <algorithm>

#include "mail/CodePage.h"
#include "mail/DecodedText.h"
#include "mail/EncodedWords.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool IsWhiteSpace(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

struct Token {
    enum class Kind { kSpace, kAtom, kQuoted, kComment, kAngle, kSpecial };
    Kind kind;
    std::string_view raw;  // as written, quotes, parentheses and brackets included
    std::string value;     // quoted string and comment: the text inside, unescaped;
                           // angle: the address
};

using Tokens = std::vector<Token>;
using Kind = Token::Kind;

bool Is(const Token& token, char special) {
    return token.kind == Kind::kSpecial && token.raw[0] == special;
}

// The end (one past the closing byte) of the quoted string or comment that
// opens at pos, its inside unescaped into value; npos when it is not closed.
// Comments nest; their nested parentheses stay in value.
size_t CloseQuoteOrComment(std::string_view text, size_t pos, std::string& value) {
    const bool comment = text[pos] == '(';
    int depth = 1;
    for (size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (const size_t word = c == '=' ? EncodedWordLength(text.substr(i)) : 0) {
            value += text.substr(i, word);  // decoded later, as a whole
            i += word - 1;
        } else if (c == '\\' && i + 1 < text.size()) {
            value += text[++i];
        } else if (comment && c == '(') {
            ++depth;
            value += c;
        } else if (c == (comment ? ')' : '"') && --depth == 0) {
            return i + 1;
        } else {
            value += c;
        }
    }
    return std::string_view::npos;
}

// The address inside angle brackets: without comments, white space and a
// source route ("@relay1,@relay2:"); quoted parts as written. Nothing when a
// quote or comment is left open or another "<" comes.
std::optional<std::string> AngleAddress(std::string_view inside) {
    std::string address;
    for (size_t i = 0; i < inside.size();) {
        const char c = inside[i];
        std::string ignored;
        if (c == '(' || c == '"') {
            const size_t end = CloseQuoteOrComment(inside, i, ignored);
            if (end == std::string_view::npos) return std::nullopt;
            if (c == '"') address += inside.substr(i, end - i);
            i = end;
        } else if (c == '<') {
            return std::nullopt;
        } else {
            if (!IsWhiteSpace(c)) address += c;
            ++i;
        }
    }
    if (address.starts_with('@')) {
        const size_t colon = address.find(':');
        if (colon != std::string::npos) address.erase(0, colon + 1);
    }
    return address;
}

std::optional<Tokens> Tokenize(std::string_view text) {
    Tokens tokens;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        size_t end = i + 1;
        Token token{Kind::kAtom, {}, {}};
        if (IsWhiteSpace(c)) {
            while (end < text.size() && IsWhiteSpace(text[end])) ++end;
            token.kind = Kind::kSpace;
        } else if (c == '"' || c == '(') {
            end = CloseQuoteOrComment(text, i, token.value);
            if (end == std::string_view::npos) return std::nullopt;
            token.kind = c == '"' ? Kind::kQuoted : Kind::kComment;
        } else if (c == '<') {
            // The closing ">" outside quoted strings and comments.
            end = std::string_view::npos;
            for (size_t j = i + 1; j < text.size(); ++j) {
                std::string ignored;
                if (text[j] == '"' || text[j] == '(') {
                    const size_t close = CloseQuoteOrComment(text, j, ignored);
                    if (close == std::string_view::npos) return std::nullopt;
                    j = close - 1;
                } else if (text[j] == '>') {
                    end = j + 1;
                    break;
                }
            }
            if (end == std::string_view::npos) return std::nullopt;
            const std::optional<std::string> address = AngleAddress(text.substr(i + 1, end - i - 2));
            if (!address || address->empty()) return std::nullopt;
            token.kind = Kind::kAngle;
            token.value = *address;
        } else if (c == '>' || c == ')') {
            return std::nullopt;  // closes what never opened
        } else if (c == ',' || c == ';' || c == ':' || c == '@') {
            token.kind = Kind::kSpecial;
        } else {
            // An encoded word is part of the atom whatever it holds.
            for (end = i; end < text.size() && !IsWhiteSpace(text[end]) &&
                          std::string_view("\"(),:;<>@").find(text[end]) == std::string_view::npos;) {
                const size_t word = text[end] == '=' ? EncodedWordLength(text.substr(end)) : 0;
                end += word > 0 ? word : 1;
            }
            if (end == i) return std::nullopt;
        }
        token.raw = text.substr(i, end - i);
        tokens.push_back(std::move(token));
        i = end;
    }
    return tokens;
}

bool HasWords(Tokens::const_iterator begin, Tokens::const_iterator end) {
    return std::any_of(begin, end, [](const Token& t) {
        return t.kind == Kind::kAtom || t.kind == Kind::kQuoted || t.kind == Kind::kSpecial;
    });
}

bool HasAddress(const Tokens& tokens) {
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const Token& t) { return t.kind == Kind::kAngle || Is(t, '@'); });
}

// A display name: the words as written, quoted strings without their quotes,
// encoded words decoded.
std::string PhraseText(Tokens::const_iterator begin, Tokens::const_iterator end) {
    std::string text;
    for (auto t = begin; t != end; ++t) text += t->kind == Kind::kQuoted ? t->value : t->raw;
    return Trimmed(DecodeHeaderToUtf8(text));
}

std::string Comments(Tokens::const_iterator begin, Tokens::const_iterator end) {
    std::string text;
    for (auto t = begin; t != end; ++t) {
        if (t->kind != Kind::kComment) continue;
        const std::string comment = Trimmed(DecodeHeaderToUtf8(t->value));
        if (comment.empty()) continue;
        if (!text.empty()) text += ' ';
        text += comment;
    }
    return text;
}

// The mailboxes of a part with angle brackets: each one's words before it.
bool ReadAngleMailboxes(const Tokens& tokens, std::vector<CMailbox>& out) {
    auto phrase = tokens.begin();
    for (auto t = tokens.begin(); t != tokens.end(); ++t) {
        if (t->kind != Kind::kAngle) continue;
        CMailbox mailbox{PhraseText(phrase, t), ValidUtf8(t->value)};
        // Comments right after the address belong to it.
        auto after = t + 1;
        while (after != tokens.end() &&
               (after->kind == Kind::kComment || after->kind == Kind::kSpace)) {
            ++after;
        }
        if (mailbox.name.empty()) mailbox.name = Comments(t + 1, after);
        out.push_back(std::move(mailbox));
        t = after - 1;
        phrase = after;
    }
    return !HasWords(phrase, tokens.end());
}

bool IsWord(const Token& token) { return token.kind == Kind::kAtom || token.kind == Kind::kQuoted; }
bool IsSpace(const Token& token) {
    return token.kind == Kind::kSpace || token.kind == Kind::kComment;
}

// The mailbox of a part without angle brackets: "local@domain" with comments
// anywhere, or a quoted name before it, as broken mailers write it. Words
// without quotes before an address are left to the reading of old.
bool ReadBareMailbox(const Tokens& tokens, std::vector<CMailbox>& out) {
    const auto at =
        std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return Is(t, '@'); });
    auto local = at;
    do {
        if (local == tokens.begin()) return false;
        --local;
    } while (IsSpace(*local));
    auto domain = at + 1;
    while (domain != tokens.end() && IsSpace(*domain)) ++domain;
    if (!IsWord(*local) || domain == tokens.end() || domain->kind != Kind::kAtom) return false;
    if (!std::all_of(domain + 1, tokens.end(), IsSpace)) return false;
    const bool quotedName =
        std::any_of(tokens.begin(), local, [](const Token& t) { return t.kind == Kind::kQuoted; });
    if (HasWords(tokens.begin(), local) && !quotedName) return false;
    CMailbox mailbox{PhraseText(tokens.begin(), local),
                     ValidUtf8(std::string(local->raw) + "@" + std::string(domain->raw))};
    if (!quotedName) mailbox.name = Comments(tokens.begin(), tokens.end());
    out.push_back(std::move(mailbox));
    return true;
}

}  // namespace

std::optional<std::vector<CMailbox>> ReadAddressList(std::string_view text) {
    const std::optional<Tokens> all = Tokenize(text);
    if (!all) return std::nullopt;
    // Without quotes, comments and angle brackets there is nothing to mend.
    if (std::none_of(all->begin(), all->end(), [](const Token& t) {
            return t.kind == Kind::kQuoted || t.kind == Kind::kComment || t.kind == Kind::kAngle;
        })) {
        return std::nullopt;
    }
    // A group: the mailboxes between its ":" and ";".
    auto begin = all->begin();
    auto end = all->end();
    const auto colon = std::find_if(begin, end, [](const Token& t) { return Is(t, ':'); });
    const auto semicolon =
        colon == end ? end : std::find_if(colon, end, [](const Token& t) { return Is(t, ';'); });
    if (semicolon != end) {
        begin = colon + 1;
        end = semicolon;
    }

    std::vector<CMailbox> mailboxes;
    Tokens part;  // the part read so far, with the parts before it that had no address
    for (auto t = begin;; ++t) {
        if (t != end && !Is(*t, ',')) {
            part.push_back(*t);
            continue;
        }
        if (HasAddress(part)) {
            const bool angle = std::any_of(part.begin(), part.end(),
                                           [](const Token& p) { return p.kind == Kind::kAngle; });
            if (!(angle ? ReadAngleMailboxes(part, mailboxes) : ReadBareMailbox(part, mailboxes))) {
                return std::nullopt;
            }
            part.clear();
        } else if (HasWords(part.begin(), part.end())) {
            if (t == end) return std::nullopt;  // words without an address at the end
            part.push_back(*t);                 // the comma joins the words to the next part
        } else {
            part.clear();
        }
        if (t == end) break;
    }
    if (mailboxes.empty()) return std::nullopt;
    return mailboxes;
}
