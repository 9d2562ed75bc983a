#include "mail/HeaderText.h"

#include <algorithm>
#include <array>

#include "mail/CodePage.h"
#include "mail/JisToSjis.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool IsWhiteSpace(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

bool IsAllWhiteSpace(std::string_view text) {
    return std::all_of(text.begin(), text.end(), IsWhiteSpace);
}

std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

std::string_view TrimLeft(std::string_view text) {
    size_t first = text.find_first_not_of(kWhiteSpace);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The bytes of text from pos on, or nothing when pos is at or past its end.
std::string_view From(std::string_view text, size_t pos) {
    return pos < text.size() ? text.substr(pos) : std::string_view();
}

char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ToLower);
    return out;
}

// Collects decoded bytes up to a limit; a NUL byte ends the result.
class ByteSink {
public:
    explicit ByteSink(size_t limit) : m_nLimit(limit) {}

    // False once the result is complete.
    bool Put(unsigned int byte) {
        if (m_bFull) return false;
        auto c = static_cast<char>(byte & 0xFF);
        if (c == '\0' || m_strOut.size() >= m_nLimit) {
            m_bFull = true;
            return false;
        }
        m_strOut.push_back(c);
        return true;
    }

    std::string Take() { return std::move(m_strOut); }

private:
    size_t m_nLimit;
    bool m_bFull = false;
    std::string m_strOut;
};

constexpr size_t kNoLimit = static_cast<size_t>(-1);

// The value of a Base64 letter; any other byte counts as 0xFF.
unsigned int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0xFF;
}

std::string DecodeBase64Bytes(std::string_view text, size_t limit) {
    ByteSink sink(limit);
    // A position past the end reads as the pad letter.
    auto at = [&text](size_t pos) { return pos < text.size() ? text[pos] : '='; };
    for (size_t i = 0; i < text.size(); i += 4) {
        std::array<char, 4> c = {at(i), at(i + 1), at(i + 2), at(i + 3)};
        std::array<unsigned int, 4> x = {Base64Value(c[0]), Base64Value(c[1]), Base64Value(c[2]),
                                         Base64Value(c[3])};
        if (c[0] == '=' || c[1] == '=') break;
        if (!sink.Put((x[0] << 2) | ((x[1] >> 4) & 0x03))) break;
        if (c[2] == '=') break;
        if (!sink.Put((x[1] << 4) | ((x[2] >> 2) & 0x0F))) break;
        if (c[3] == '=') break;
        if (!sink.Put((x[2] << 6) | x[3])) break;
    }
    return sink.Take();
}

int HexValue(std::string_view text, size_t pos) {
    if (pos >= text.size()) return -1;
    char c = text[pos];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string DecodeQuotedPrintableBytes(std::string_view text, size_t limit) {
    ByteSink sink(limit);
    size_t i = 0;
    bool more = true;
    while (more && i < text.size()) {
        char c = text[i];
        if (c != '=') {
            more = sink.Put(c == '_' ? ' ' : static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        int high = HexValue(text, i + 1);
        int low = high < 0 ? -1 : HexValue(text, i + 2);
        if (low >= 0) {
            more = sink.Put(static_cast<unsigned int>(high * 16 + low));
            i += 3;
            continue;
        }
        // Not an escape: "=" and the one or two bytes looked at stay as they are.
        size_t end = std::min(text.size(), i + (high < 0 ? 2 : 3));
        for (; more && i < end; ++i) more = sink.Put(static_cast<unsigned char>(text[i]));
    }
    return sink.Take();
}

// Shift_JIS text ending at its first NUL and cut to the piece limit.
std::string LimitPiece(std::string sjis) {
    sjis.resize(std::min(sjis.size(), sjis.find('\0')));
    sjis.resize(SjisCutLength(sjis, kHeaderPieceLimit));
    return sjis;
}

bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The decoded bytes of an encoded word as Shift_JIS. ISO-2022-JP, EUC-JP and
// unnamed or unknown charsets go through the JIS conversion; Shift_JIS is kept
// as it is; any other charset the system converter knows is converted from it.
std::string WordToSjis(std::string_view charset, const std::string& bytes) {
    std::string name = Lower(charset.substr(0, charset.find('*')));  // RFC 2231 "*lang"
    if (IsOneOf(name, {"shift_jis", "shift-jis", "sjis", "x-sjis", "x-shift_jis", "csshiftjis",
                       "ms_kanji", "cp932", "windows-31j", "ms932"})) {
        return LimitPiece(bytes);
    }
    bool jis = name.empty() || IsOneOf(name, {"iso-2022-jp", "iso-2022-jp-1", "iso-2022-jp-2",
                                              "iso-2022-jp-3", "euc-jp"});
    std::string sjis;
    if (!jis && CharsetToSjis(name, bytes, sjis)) return LimitPiece(std::move(sjis));
    return JisToSjisString(bytes);
}

std::string DecodeWord(char encoding, std::string_view text) {
    if (encoding == 'B' || encoding == 'b') return DecodeBase64Bytes(text, kNoLimit);
    if (encoding == 'Q' || encoding == 'q') return DecodeQuotedPrintableBytes(text, kNoLimit);
    return std::string(text);
}

bool IsSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool IsSjisTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

}  // namespace

size_t SjisCutLength(std::string_view sjis, size_t limit) {
    if (sjis.size() <= limit) return sjis.size();
    size_t pos = 0;
    while (pos < limit) {
        bool pair = IsSjisLead(sjis[pos]) && IsSjisTrail(sjis[pos + 1]);
        size_t width = pair ? 2 : 1;
        if (pos + width > limit) break;
        pos += width;
    }
    return pos;
}

std::string JisToSjisString(const std::string& text) { return LimitPiece(JisToSjis(text)); }

std::string DecodeBase64(const std::string& text) {
    return DecodeBase64Bytes(text, kHeaderPieceLimit);
}

std::string DecodeQuotedPrintable(const std::string& text) {
    return DecodeQuotedPrintableBytes(text, kHeaderPieceLimit);
}

std::string DecodeHeaderText(const std::string& value) {
    std::string result;
    std::string_view rest = value;
    bool afterWord = false;
    for (size_t start; (start = rest.find("=?")) != std::string_view::npos;) {
        std::string_view before = rest.substr(0, start);
        // Adjacent encoded words (also across a fold) read as one text.
        if (!(afterWord && IsAllWhiteSpace(before))) {
            result += JisToSjisString(std::string(before));
        }
        std::string_view word = rest.substr(start + 2);
        size_t question = word.find('?');
        std::string_view charset;
        size_t encodingPos = 0;
        if (question != std::string_view::npos) {
            charset = word.substr(0, question);
            encodingPos = question + 1;
        }
        char encoding = encodingPos < word.size() ? word[encodingPos] : '\0';
        // The byte after the encoding letter is skipped, whatever it is.
        rest = From(word, encodingPos + 2);
        size_t end = rest.find("?=");
        std::string_view text = rest.substr(0, end);  // no "?=": the rest of the value
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        result += WordToSjis(charset, DecodeWord(encoding, text));
        afterWord = true;
    }
    result += JisToSjisString(std::string(rest));
    return result;
}

std::string FormatSender(const std::string& from) {
    std::string_view s = from;
    std::string name;
    std::string address;
    bool split = false;
    size_t open = s.find('<');
    if (open != std::string_view::npos && open > 0) {
        // name <address> [more name]
        name = s.substr(0, open);
        s = s.substr(open + 1);
        size_t close = s.find('>');
        if (close != std::string_view::npos) address = s.substr(0, close);
        name += close == std::string_view::npos ? s : s.substr(close + 1);
        split = true;
    } else if ((open = s.find('(')) != std::string_view::npos && open > 0) {
        // address (name) [more address]
        address = s.substr(0, open);
        s = s.substr(open + 1);
        size_t close = s.find(')');
        if (close != std::string_view::npos) name = s.substr(0, close);
        address += close == std::string_view::npos ? s : s.substr(close + 1);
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
