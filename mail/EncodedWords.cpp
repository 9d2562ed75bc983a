/*
 * Cuts a raw header value into plain pieces and encoded words, and decodes the Base64 or
 * quoted-printable text of the words. SplitEncodedWords lets FindWord locate the next word, keeps
 * the text before it as a plain piece, and joins the decoded bytes to the previous word when only
 * white space lies between and the charsets agree. The bytes stay in the word's own charset;
 * converting them is left to the caller. Both byte decoders write through a ByteSink, which tells
 * them when to stop.
 */
#include "mail/EncodedWords.h"

#include <algorithm>
#include <array>

#include "mail/CodePage.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool IsWhiteSpace(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

bool IsAllWhiteSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsWhiteSpace);
}

// The largest size_t, a size the output cannot reach, so the limit test in ByteSink never stops
// the decoding.
constexpr size_t kNoLimit = static_cast<size_t>(-1);

// Collects decoded bytes up to a limit, and up to a NUL byte when it ends them.
class ByteSink {
public:
    ByteSink(size_t limit, NulByte nul) : m_nLimit(limit), m_nul(nul) {}

    // False once the result is complete.
    bool Put(unsigned int byte) {
        if (m_bFull) return false;
        auto c = static_cast<char>(byte & 0xFF);
        // Tested before the byte is stored, so the result holds at most m_nLimit bytes. The byte
        // that just fits still returns true; the next one is refused and marks the sink full.
        if ((c == '\0' && m_nul == NulByte::kEnds) || m_strOut.size() >= m_nLimit) {
            m_bFull = true;
            return false;
        }
        m_strOut.push_back(c);
        return true;
    }

    std::string Take() { return std::move(m_strOut); }

private:
    size_t m_nLimit;
    NulByte m_nul;
    bool m_bFull = false;
    std::string m_strOut;
};

// The value of a Base64 letter; any other byte counts as 0xFF.
unsigned int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // The pad letter "=" lands here as well, which is why DecodeBase64Bytes looks for it among the
    // letters and not among the values.
    return 0xFF;
}

// A position past the end gives -1 like a byte that is no hex digit, so callers need no length
// check.
int HexValue(std::string_view text, size_t pos) {
    if (pos >= text.size()) return -1;
    char c = text[pos];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One encoded word found at the start of text ("=?" included): its charset,
// encoding letter, the text between the third "?" and "?=", and the length
// of the whole word. False when text does not begin an encoded word.
struct FoundWord {
    std::string_view charset;
    char encoding = 0;
    std::string_view text;
    size_t length = 0;
};

bool ReadWord(std::string_view text, FoundWord& word) {
    if (text.substr(0, 2) != "=?") return false;
    size_t question = text.find_first_of("? \t\n\v\f\r", 2);
    if (question == std::string_view::npos || text[question] != '?') return false;
    if (question + 2 >= text.size() || text[question + 2] != '?') return false;
    char encoding = text[question + 1];
    if (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q') return false;
    word.charset = text.substr(2, question - 2);
    word.encoding = encoding;
    size_t start = question + 3;
    // The search begins after the third "?", so that a text opening with "=" does not close the
    // word at once: in "=?x?Q?=41?=" the "?=" at 5 is passed over, the one at 9 is found, and the
    // text is "=41".
    size_t end = text.find("?=", start);
    word.text = text.substr(start, end == std::string_view::npos ? end : end - start);
    // A word that is never closed runs to the end of the text.
    word.length = end == std::string_view::npos ? text.size() : end + 2;
    return true;
}

// The position of the first encoded word in text, or npos.
size_t FindWord(std::string_view text, FoundWord& word) {
    for (size_t pos = text.find("=?"); pos != std::string_view::npos;
         pos = text.find("=?", pos + 1)) {
        if (ReadWord(text.substr(pos), word)) return pos;
    }
    return std::string_view::npos;
}

std::string DecodeWordText(const FoundWord& word) {
    std::string compact(word.text);
    // White space inside a Base64 text would shift the groups of four letters, so it goes before
    // decoding.
    compact.erase(std::remove_if(compact.begin(), compact.end(), IsWhiteSpace), compact.end());
    if (word.encoding == 'B' || word.encoding == 'b') {
        // Zero bytes are kept because in a charset such as UTF-16 they are parts of characters; a
        // NUL can end the text only after conversion.
        return DecodeBase64Bytes(compact, kNoLimit, NulByte::kKept);
    }
    return DecodeQuotedPrintableBytes(compact, kNoLimit, NulByte::kKept);
}

}  // namespace

std::vector<HeaderPiece> SplitEncodedWords(std::string_view value) {
    std::vector<HeaderPiece> pieces;
    size_t at = 0;  // where the rest begins in value
    FoundWord word;
    for (size_t start; (start = FindWord(value.substr(at), word)) != std::string_view::npos;) {
        std::string_view before = value.substr(at, start);
        bool afterWord = !pieces.empty() && pieces.back().word;
        // White space between two encoded words is dropped. Anything else becomes a plain piece,
        // even the empty text before a word that opens the value, and keeps the next word from
        // being joined to the last one.
        if (!(afterWord && IsAllWhiteSpace(before))) {
            pieces.push_back({false, {}, std::string(before), 0, at, at + start});
            afterWord = false;
        }
        std::string bytes = DecodeWordText(word);
        const size_t end = at + start + word.length;
        // Joining the bytes before conversion keeps a character whole when a mailer split it
        // between two words. The labels are compared in their system form, so "UTF-8" and
        // "utf-8*ja" count as the same.
        if (afterWord &&
            SystemCharsetName(pieces.back().charset) == SystemCharsetName(word.charset)) {
            pieces.back().bytes += bytes;
            // The callers multiply their length limit by this count.
            ++pieces.back().words;
            // The range now spans the dropped white space too, so DecodeHeaderStructure copies the
            // joined words exactly as they stood.
            pieces.back().end = end;
        } else {
            pieces.push_back(
                {true, std::string(word.charset), std::move(bytes), 1, at + start, end});
        }
        at = end;
    }
    // An empty value still gives one empty plain piece, so the result is never empty.
    if (at < value.size() || pieces.empty()) {
        pieces.push_back({false, {}, std::string(value.substr(at)), 0, at, value.size()});
    }
    return pieces;
}

// The length includes both delimiters; 0 means that text does not begin with an encoded word.
size_t EncodedWordLength(std::string_view text) {
    FoundWord word;
    return ReadWord(text, word) ? word.length : 0;
}

std::string DecodeBase64Bytes(std::string_view text, size_t limit, NulByte nul) {
    ByteSink sink(limit, nul);
    // A position past the end reads as the pad letter.
    auto at = [&text](size_t pos) { return pos < text.size() ? text[pos] : '='; };
    for (size_t i = 0; i < text.size(); i += 4) {
        std::array<char, 4> c = {at(i), at(i + 1), at(i + 2), at(i + 3)};
        std::array<unsigned int, 4> x = {Base64Value(c[0]), Base64Value(c[1]), Base64Value(c[2]),
                                         Base64Value(c[3])};
        if (c[0] == '=' || c[1] == '=') break;
        // "TWE=" has the values 19, 22 and 4: the first byte is 76 | 1 = 77 ("M"), the second 352
        // | 1 = 353, which Put masks to 97 ("a"), and the pad then ends the loop. "TWE" without
        // its pad gives the same.
        if (!sink.Put((x[0] << 2) | ((x[1] >> 4) & 0x03))) break;
        if (c[2] == '=') break;
        if (!sink.Put((x[1] << 4) | ((x[2] >> 2) & 0x0F))) break;
        if (c[3] == '=') break;
        if (!sink.Put((x[2] << 6) | x[3])) break;
    }
    return sink.Take();
}

std::string DecodeQuotedPrintableBytes(std::string_view text, size_t limit, NulByte nul) {
    ByteSink sink(limit, nul);
    size_t i = 0;
    bool more = true;
    while (more && i < text.size()) {
        char c = text[i];
        if (c != '=') {
            // In header words "_" stands for a space, whatever the charset.
            more = sink.Put(c == '_' ? ' ' : static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        int high = HexValue(text, i + 1);
        // Looked up only after a valid first digit, so low >= 0 means that both are valid: "=E3"
        // gives 14 * 16 + 3 = 227.
        int low = high < 0 ? -1 : HexValue(text, i + 2);
        if (low >= 0) {
            more = sink.Put(static_cast<unsigned int>(high * 16 + low));
            i += 3;
            continue;
        }
        // Not an escape: "=" and the one or two bytes looked at stay as they are.
        size_t end = std::min(text.size(), i + (high < 0 ? 2 : 3));
        // In "=G1" the first digit fails, so "=G" is copied and "1" is read next as an ordinary
        // byte; in "=4G" all three bytes are copied.
        for (; more && i < end; ++i) more = sink.Put(static_cast<unsigned char>(text[i]));
    }
    return sink.Take();
}
