#include "mail/BodyCharset.h"

#include <utility>

#include "mail/CodePage.h"
#include "mail/JisToSjis.h"

namespace {

constexpr char kNoCp932 = '\xFF';
constexpr char kEsc = '\x1B';
constexpr char kLastJisRow = 0x74;

bool IsIso2022Jp(const std::string& name) {
    return name == "iso-2022-jp" || name == "csiso2022jp" || name == "iso-2022-jp-ms" ||
           name == "cp50220" || name == "cp50221" || name == "cp50222";
}

// The converted text; when cutShort, without the replacement that a
// character cut off at the very end gave.
CBodyText Converted(std::string utf8, bool cutShort) {
    if (cutShort && utf8.ends_with(kReplacementUtf8)) {
        utf8.resize(utf8.size() - kReplacementUtf8.size());
    }
    CBodyText result;
    result.m_bReplaced = utf8.find(kReplacementUtf8) != std::string::npos;
    result.m_strUtf8 = std::move(utf8);
    return result;
}

CBodyText FromIso2022Jp(std::string_view bytes, bool cutShort) {
    return Converted(SjisToUtf8(Iso2022JpToCp932(bytes, cutShort)), cutShort);
}

// ASCII as it is; every 8-bit byte one U+FFFD.
CBodyText AsciiOnly(std::string_view bytes) {
    CBodyText result;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            result.m_strUtf8 += c;
        } else {
            result.m_strUtf8 += kReplacementUtf8;
            result.m_bReplaced = true;
        }
    }
    return result;
}

// Valid UTF-8, allowing a character cut off at the end of a text cut short.
bool IsUtf8(std::string_view bytes, bool cutShort) {
    for (size_t cut = 0; cut <= (cutShort ? 3u : 0u) && cut <= bytes.size(); ++cut) {
        if (IsValidUtf8(bytes.substr(0, bytes.size() - cut))) return true;
    }
    return false;
}

// A text without a usable label.
CBodyText Unlabelled(std::string_view bytes, bool cutShort) {
    if (bytes.find("\x1B$") != std::string_view::npos ||
        bytes.find("\x1B(") != std::string_view::npos) {
        return FromIso2022Jp(bytes, cutShort);
    }
    if (IsUtf8(bytes, cutShort)) return Converted(ValidUtf8(bytes), cutShort);
    return AsciiOnly(bytes);
}

// The modes of ISO-2022-JP.
enum class JisMode { Ascii, Kanji, Kana, OtherDoubleByte };

struct Escape {
    JisMode mode;
    size_t length;  // 0: not a known sequence
    bool cutOff;    // the text ends inside what may be a known sequence
};

// The mode an escape sequence at text[i] (ESC included) selects.
Escape EscapeAt(std::string_view text, size_t i) {
    static const std::pair<std::string_view, JisMode> kEscapes[] = {
        {"\x1B(B", JisMode::Ascii},
        {"\x1B(J", JisMode::Ascii},
        {"\x1B(I", JisMode::Kana},
        {"\x1B$B", JisMode::Kanji},
        {"\x1B$@", JisMode::Kanji},
        {"\x1B&@\x1B$B", JisMode::Kanji},
        {"\x1B$(B", JisMode::Kanji},
        {"\x1B$(D", JisMode::OtherDoubleByte},
        {"\x1B$(O", JisMode::OtherDoubleByte},
        {"\x1B$(Q", JisMode::OtherDoubleByte},
        {"\x1B$(P", JisMode::OtherDoubleByte},
        {"\x1B$A", JisMode::OtherDoubleByte},
        {"\x1B$(C", JisMode::OtherDoubleByte},
    };
    const std::string_view rest = text.substr(i);
    bool cutOff = false;
    for (const auto& [sequence, mode] : kEscapes) {
        if (rest.starts_with(sequence)) return {mode, sequence.size(), false};
        cutOff = cutOff || sequence.starts_with(rest);
    }
    return {JisMode::Ascii, 0, cutOff};
}

bool IsJisByte(char c) { return c >= 0x21 && c <= 0x7E; }

}  // namespace

std::string Iso2022JpToCp932(std::string_view text, bool cutShort) {
    std::string out;
    out.reserve(text.size());
    JisMode mode = JisMode::Ascii;
    JisMode beforeShiftOut = JisMode::Ascii;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == kEsc) {
            const auto [next, length, cutOff] = EscapeAt(text, i);
            if (cutOff && cutShort) break;
            if (length == 0) {
                out += kNoCp932;
                ++i;
            } else {
                mode = next;
                i += length;
            }
            continue;
        }
        if (c == '\x0E' || c == '\x0F') {  // SO and SI around katakana
            if (c == '\x0E' && mode != JisMode::Kana) beforeShiftOut = mode;
            mode = c == '\x0E' ? JisMode::Kana : beforeShiftOut;
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            out += kNoCp932;
            ++i;
            continue;
        }
        if (c == '\n' || c == '\r' || !IsJisByte(c) || mode == JisMode::Ascii) {
            // Each line starts in ASCII, so one broken line spoils only itself.
            if (c == '\n') mode = JisMode::Ascii;
            out += c;
            ++i;
            continue;
        }
        if (mode == JisMode::Kana) {
            out += c <= 0x5F ? static_cast<char>(c + 0x80) : kNoCp932;
            ++i;
            continue;
        }
        if (i + 1 >= text.size() || !IsJisByte(text[i + 1])) {
            if (i + 1 < text.size() || !cutShort) out += kNoCp932;
            ++i;
            continue;
        }
        auto first = static_cast<unsigned char>(c);
        auto second = static_cast<unsigned char>(text[i + 1]);
        JisPairToSjis(&first, &second);
        // JIS X 0208 with NEC's row 13; nothing of the rows after 0x74,
        // where vendors put their kanji and au its emoji.
        if (mode == JisMode::Kanji && c <= kLastJisRow && IsCp932Pair(first, second)) {
            out += static_cast<char>(first);
            out += static_cast<char>(second);
        } else {
            out += kNoCp932;
        }
        i += 2;
    }
    return out;
}

CBodyText BodyTextToUtf8(std::string_view charset, std::string_view bytes, bool cutShort) {
    const std::string name = SystemCharsetName(charset);
    if (name.empty() || name == "us-ascii" || name == "ascii") return Unlabelled(bytes, cutShort);
    if (IsIso2022Jp(name)) return FromIso2022Jp(bytes, cutShort);
    std::string utf8;
    if (CharsetToDisplayUtf8(name, bytes, utf8)) return Converted(std::move(utf8), cutShort);
    CBodyText result = AsciiOnly(bytes);
    result.m_bUnknownCharset = true;
    return result;
}
