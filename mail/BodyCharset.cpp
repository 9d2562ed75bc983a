#include "mail/BodyCharset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "mail/JisToSjis.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char kNoCp932 = '\xFF';
constexpr char kEsc = '\x1B';

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    return lower;
}

// A label as the converter may see it: letters, digits and . _ : + - only,
// so that a name taken from mail cannot carry converter options.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == ':' || c == '+' || c == '-';
    });
}

// The converter's name for what mailers mean by a label.
std::string ConverterName(const std::string& label) {
    static const std::pair<std::string_view, std::string_view> kAliases[] = {
        {"shift_jis", "CP932"},      {"shift-jis", "CP932"},  {"sjis", "CP932"},
        {"x-sjis", "CP932"},         {"ms_kanji", "CP932"},   {"csshiftjis", "CP932"},
        {"windows-31j", "CP932"},    {"euc-jp", "EUC-JP-MS"}, {"x-euc-jp", "EUC-JP-MS"},
        {"ks_c_5601-1987", "CP949"}, {"ks_c_5601", "CP949"},  {"euc-kr", "CP949"},
        {"iso-8859-1", "CP1252"},    {"latin1", "CP1252"},    {"gb2312", "GB18030"},
        {"gbk", "GB18030"},          {"utf8", "UTF-8"},       {"x-unicode20utf8", "UTF-8"},
    };
    for (const auto& [name, converter] : kAliases) {
        if (label == name) return std::string(converter);
    }
    return label;
}

bool IsIso2022Jp(const std::string& label) {
    return label == "iso-2022-jp" || label == "csiso2022jp" || label == "iso-2022-jp-ms" ||
           label == "cp50220" || label == "cp50221" || label == "cp50222";
}

bool IsValidUtf8(std::string_view text, bool cutShort) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        if (length == 0) return false;
        if (i + length > text.size()) return cutShort;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// A CP932 lead byte followed by a byte that may end a double-byte character.
bool IsCp932Pair(const char* p) {
    const auto lead = static_cast<unsigned char>(p[0]);
    const auto trail = static_cast<unsigned char>(p[1]);
    return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && trail >= 0x40 &&
           trail <= 0xFC && trail != 0x7F;
}

// Runs cd over the whole input into UTF-8; each invalid or incomplete
// sequence gives one U+FFFD, except an incomplete one at the end of a text
// cut short, which is left out. For CP932 an unknown double-byte character
// is skipped whole, so that its second byte does not show as a letter.
CBodyText Convert(iconv_t cd, std::string_view input, bool cutShort, bool cp932) {
    CBodyText result;
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t converted = iconv(cd, &in, &inLeft, &out, &outLeft);
        result.m_strUtf8.append(buffer, out - buffer);
        if (converted != static_cast<size_t>(-1) || errno == E2BIG) continue;
        if (errno == EINVAL && cutShort) break;
        result.m_strUtf8.append(kReplacement);
        result.m_bReplaced = true;
        const size_t skip = cp932 && inLeft >= 2 && IsCp932Pair(in) ? 2 : 1;
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    result.m_strUtf8.append(buffer, out - buffer);
    return result;
}

bool ConvertWith(const std::string& converter, std::string_view bytes, bool cutShort,
                 CBodyText& result) {
    iconv_t cd = iconv_open("UTF-8", converter.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    result = Convert(cd, bytes, cutShort, converter == "CP932");
    iconv_close(cd);
    return true;
}

CBodyText FromIso2022Jp(std::string_view bytes, bool cutShort) {
    CBodyText result;
    ConvertWith("CP932", Iso2022JpToCp932(bytes, cutShort), cutShort, result);
    return result;
}

// ASCII as it is; every 8-bit byte one U+FFFD.
CBodyText AsciiOnly(std::string_view bytes) {
    CBodyText result;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            result.m_strUtf8 += c;
        } else {
            result.m_strUtf8 += kReplacement;
            result.m_bReplaced = true;
        }
    }
    return result;
}

// A text without a usable label.
CBodyText Unlabelled(std::string_view bytes, bool cutShort) {
    if (bytes.find("\x1B$") != std::string_view::npos ||
        bytes.find("\x1B(") != std::string_view::npos) {
        return FromIso2022Jp(bytes, cutShort);
    }
    CBodyText result;
    if (IsValidUtf8(bytes, cutShort) && ConvertWith("UTF-8", bytes, cutShort, result)) {
        return result;
    }
    return AsciiOnly(bytes);
}

// The modes of ISO-2022-JP.
enum class JisMode { Ascii, Kanji, Kana, OtherDoubleByte };

// The mode an escape sequence at text[i] (ESC included) selects, and its
// length; length 0 for a sequence that is not known.
std::pair<JisMode, size_t> EscapeAt(std::string_view text, size_t i) {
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
    for (const auto& [sequence, mode] : kEscapes) {
        if (rest.starts_with(sequence)) return {mode, sequence.size()};
    }
    return {JisMode::Ascii, 0};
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
            const auto [next, length] = EscapeAt(text, i);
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
        if (mode == JisMode::Kanji) {
            auto first = static_cast<unsigned char>(c);
            auto second = static_cast<unsigned char>(text[i + 1]);
            JisPairToSjis(&first, &second);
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
    const std::string label = Lower(charset);
    if (label.empty() || label == "us-ascii" || label == "ascii") {
        return Unlabelled(bytes, cutShort);
    }
    if (IsIso2022Jp(label)) return FromIso2022Jp(bytes, cutShort);
    CBodyText result;
    if (IsPlainName(label) && ConvertWith(ConverterName(label), bytes, cutShort, result)) {
        return result;
    }
    result = AsciiOnly(bytes);
    result.m_bUnknownCharset = true;
    return result;
}
