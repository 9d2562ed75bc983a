#include "mail/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>

namespace {

// Open converters by (from, to) pair, kept for the life of the thread. Charset
// names come from mail, so the cache holds at most kMaxEntries converters; a
// new one then takes the place of the one used longest ago.
class ConverterCache {
public:
    ~ConverterCache() {
        for (auto& entry : m_map) Close(entry.second.cd);
    }

    iconv_t Get(const std::string& from, const std::string& to) {
        auto key = std::make_pair(from, to);
        auto it = m_map.find(key);
        if (it == m_map.end()) {
            if (m_map.size() >= kMaxEntries) EvictOldest();
            it = m_map.emplace(key, Entry{iconv_open(to.c_str(), from.c_str()), 0}).first;
        }
        it->second.lastUse = ++m_nClock;
        iconv_t cd = it->second.cd;
        if (cd != kInvalid) iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
    }

    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
    static constexpr size_t kMaxEntries = 64;

private:
    struct Entry {
        iconv_t cd;
        uint64_t lastUse;
    };

    static void Close(iconv_t cd) {
        if (cd != kInvalid) iconv_close(cd);
    }

    void EvictOldest() {
        auto oldest = std::min_element(
            m_map.begin(), m_map.end(),
            [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
        Close(oldest->second.cd);
        m_map.erase(oldest);
    }

    std::map<std::pair<std::string, std::string>, Entry> m_map;
    uint64_t m_nClock = 0;
};

// The converters for charsets named in mail.
ConverterCache& Cache() {
    thread_local ConverterCache cache;
    return cache;
}

// The program's own two converters, between CP932 and UTF-8, kept apart so
// that mail charsets never push them out.
ConverterCache& OwnConverters() {
    thread_local ConverterCache cache;
    return cache;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character at pos of text (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
size_t Utf8SequenceLength(std::string_view text, size_t pos) {
    auto c = static_cast<unsigned char>(text[pos]);
    size_t length = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
    if (length == 0 || pos + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if (!IsUtf8Continuation(text[pos + k])) return 0;
    }
    auto second = static_cast<unsigned char>(length > 1 ? text[pos + 1] : 0x80);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
        (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

// How far to step over a source sequence that cannot be converted: one code
// unit, and in UTF-8 the continuation bytes after it too.
struct SourceUnit {
    size_t bytes = 1;
    bool utf8 = false;
};

SourceUnit UnitOf(const std::string& charset) {
    if (charset == "utf-8") return {1, true};
    if (charset.rfind("utf-16", 0) == 0 || charset.rfind("ucs-2", 0) == 0) return {2, false};
    if (charset.rfind("utf-32", 0) == 0 || charset.rfind("ucs-4", 0) == 0) return {4, false};
    return {};
}

// Runs cd over the whole input. An invalid input sequence, or a character the
// target cannot hold, gives one replacement; the converter then goes on after
// that code unit, or after the whole broken character when the source is
// UTF-8. A character cut short by the end of the input gives one replacement.
void Run(iconv_t cd, std::string_view input, std::string_view replacement, SourceUnit unit,
         std::string& out) {
    out.clear();
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.append(buffer, o - buffer);
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        out.append(replacement);
        if (errno == EINVAL) break;  // the rest is one incomplete character
        // EILSEQ: invalid or unmappable.
        size_t skip = std::min(unit.bytes, inLeft);
        in += skip;
        inLeft -= skip;
        while (unit.utf8 && inLeft > 0 && IsUtf8Continuation(*in)) {
            ++in;
            --inLeft;
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    out.append(buffer, o - buffer);
}

// A charset name as the converter may see it: letters, digits and . _ : + -,
// so that a name taken from mail cannot carry converter options ("//IGNORE").
bool IsPlainCharsetName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == ':' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Labels that mailers send for charsets the system's converter knows under
// another name (or of which it knows only a smaller subset).
const std::map<std::string_view, std::string_view>& Aliases() {
    static const std::map<std::string_view, std::string_view> aliases = {
        {"ks_c_5601-1987", "cp949"},
        {"ks_c_5601-1989", "cp949"},
        {"ks_c_5601", "cp949"},
        {"ksc5601", "cp949"},
        {"ksc_5601", "cp949"},
        {"euc-kr", "cp949"},
        {"gb2312", "gbk"},
        {"x-gbk", "gbk"},
        {"x-euc-jp", "euc-jp-ms"},
        {"euc-jp", "euc-jp-ms"},
        {"iso-8859-8-i", "iso-8859-8"},
        {"x-mac-roman", "macintosh"},
        {"unicode-1-1-utf-7", "utf-7"},
        {"x-x-big5", "big5"},
        {"utf8", "utf-8"},
    };
    return aliases;
}

}  // namespace

// ASCII is the same in CP932 and UTF-8 (CP932 reads 0x5C and 0x7E as the
// ASCII backslash and tilde), so it needs no converter.
std::string SjisToUtf8(std::string_view sjis) {
    if (IsAscii(sjis)) return std::string(sjis);
    std::string out;
    Run(OwnConverters().Get("CP932", "UTF-8"), sjis, kReplacementUtf8, {}, out);
    return out;
}

std::string Utf8ToSjis(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    std::string out;
    Run(OwnConverters().Get("UTF-8", "CP932"), utf8, kGetaMark, UnitOf("utf-8"), out);
    return out;
}

size_t SjisCharWidth(std::string_view sjis, size_t pos) {
    auto c = static_cast<unsigned char>(sjis[pos]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (!lead || pos + 1 >= sjis.size()) return 1;
    auto d = static_cast<unsigned char>(sjis[pos + 1]);
    return (d >= 0x40 && d <= 0xFC && d != 0x7F) ? 2 : 1;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8SequenceLength(text, i);
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        out.append(kReplacementUtf8);
        for (++i; i < text.size() && IsUtf8Continuation(text[i]);) ++i;
    }
    return out;
}

std::string SystemCharsetName(std::string_view label) {
    std::string name(label.substr(0, label.find('*')));  // RFC 2231 "*lang"
    std::transform(name.begin(), name.end(), name.begin(), ToLower);
    auto alias = Aliases().find(name);
    return alias == Aliases().end() ? name : std::string(alias->second);
}

bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& out) {
    std::string name = SystemCharsetName(charset);
    if (!IsPlainCharsetName(name)) return false;
    if (name == "utf-8") {
        out = ValidUtf8(bytes);
        return true;
    }
    iconv_t cd = Cache().Get(name, "UTF-8");
    if (cd == ConverterCache::kInvalid) return false;
    std::string utf8;
    Run(cd, bytes, kReplacementUtf8, UnitOf(name), utf8);
    // The converter lets some forms pass that are no characters (a UTF-16
    // surrogate written out, values above U+10FFFF).
    out = ValidUtf8(utf8);
    return true;
}

bool CharsetToSjis(std::string_view charset, std::string_view bytes, std::string& out) {
    // Through UTF-8, so that an invalid source sequence and a character without
    // a CP932 form are each replaced exactly once whatever the source charset.
    std::string utf8;
    if (!CharsetToUtf8(charset, bytes, utf8)) return false;
    out = Utf8ToSjis(utf8);
    return true;
}
