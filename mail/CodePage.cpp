#include "mail/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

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

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

bool IsSjisLead(unsigned char c) { return InRange(c, 0x81, 0x9F) || InRange(c, 0xE0, 0xFC); }
bool IsSjisTrail(unsigned char c) { return InRange(c, 0x40, 0xFC) && c != 0x7F; }

// How far to step over a source sequence that cannot be converted: one code
// unit, or, where the charset's bytes say how long a character is, the
// whole character.
struct SourceUnit {
    enum class Kind { kBytes, kUtf8, kShiftJis, kEucJp };
    size_t bytes = 1;
    Kind kind = Kind::kBytes;
};

SourceUnit UnitOf(const std::string& charset) {
    if (charset == "utf-8") return {1, SourceUnit::Kind::kUtf8};
    if (charset.rfind("utf-16", 0) == 0 || charset.rfind("ucs-2", 0) == 0) return {2};
    if (charset.rfind("utf-32", 0) == 0 || charset.rfind("ucs-4", 0) == 0) return {4};
    return {};
}

bool IsShiftJisName(const std::string& charset) {
    return charset == "cp932" || charset == "shift_jis" || charset == "windows-31j" ||
           charset == "sjis" || charset == "ms_kanji" || charset == "csshiftjis";
}

bool IsEucJpName(const std::string& charset) {
    return charset == "euc-jp-ms" || charset == "euc-jp" || charset == "eucjp-ms" ||
           charset == "eucjp" || charset == "eucjp-open" || charset == "eucjp-win";
}

// The units of a charset for display: a Japanese double-byte character that
// cannot be read is stepped over whole.
SourceUnit DisplayUnitOf(const std::string& charset) {
    if (IsShiftJisName(charset)) return {1, SourceUnit::Kind::kShiftJis};
    if (IsEucJpName(charset)) return {1, SourceUnit::Kind::kEucJp};
    return UnitOf(charset);
}

// The length of the sequence at the start of rest to step over when it
// cannot be converted.
size_t SkipLength(std::string_view rest, SourceUnit unit) {
    auto at = [&rest](size_t i) { return i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0; };
    const unsigned char c = at(0);
    switch (unit.kind) {
        case SourceUnit::Kind::kUtf8: {
            size_t length = 1;
            while (length < rest.size() && IsUtf8Continuation(rest[length])) ++length;
            return length;
        }
        case SourceUnit::Kind::kShiftJis:
            // A trail byte in ASCII may be what the text means (the lead byte
            // alone was broken): it is read again.
            return IsSjisLead(c) && IsSjisTrail(at(1)) && at(1) >= 0x80 ? 2 : 1;
        case SourceUnit::Kind::kEucJp:
            if (c == 0x8E && InRange(at(1), 0xA1, 0xDF)) return 2;
            if (c == 0x8F && InRange(at(1), 0xA1, 0xFE) && InRange(at(2), 0xA1, 0xFE)) return 3;
            return InRange(c, 0xA1, 0xFE) && InRange(at(1), 0xA1, 0xFE) ? 2 : 1;
        case SourceUnit::Kind::kBytes:
            break;
    }
    return std::min(unit.bytes, rest.size());
}

// Runs cd over the whole input. An invalid input sequence, or a character the
// target cannot hold, gives one replacement; the converter then goes on after
// the sequence SkipLength names. A character cut short by the end of the
// input gives one replacement. Returns the number of replacements.
size_t Run(iconv_t cd, std::string_view input, std::string_view replacement, SourceUnit unit,
           std::string& out) {
    out.clear();
    size_t replaced = 0;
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
        ++replaced;
        if (errno == EINVAL) break;  // the rest is one incomplete character
        // EILSEQ: invalid or unmappable.
        const size_t skip = SkipLength(std::string_view(in, inLeft), unit);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    out.append(buffer, o - buffer);
    return replaced;
}

// Characters of the Private Use Area (U+E000-U+F8FF) become U+FFFD: converted
// from a Japanese charset they come from its user-defined area, which no
// font and no other program reads the same way. Both are three bytes long.
void ReplacePrivateUse(std::string& utf8) {
    for (size_t i = 0; i + 2 < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const auto d = static_cast<unsigned char>(utf8[i + 1]);
        if (c == 0xEE || (c == 0xEF && d <= 0xA3)) {
            utf8.replace(i, 3, kReplacementUtf8);
            i += 2;
        }
    }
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
    Run(OwnConverters().Get("CP932", "UTF-8"), sjis, kReplacementUtf8,
        {1, SourceUnit::Kind::kShiftJis}, out);
    ReplacePrivateUse(out);
    return out;
}

bool IsCp932Pair(unsigned char lead, unsigned char trail) {
    // Which pairs CP932 has, asked of the converter once.
    static const std::vector<bool> known = [] {
        std::vector<bool> table(0x10000, false);
        iconv_t cd = iconv_open("UTF-8", "CP932");
        if (cd == ConverterCache::kInvalid) return table;
        for (unsigned int l = 0x81; l <= 0xFC; ++l) {
            for (unsigned int t = 0x40; t <= 0xFC; ++t) {
                if (!IsSjisLead(static_cast<unsigned char>(l)) || t == 0x7F) continue;
                char pair[2] = {static_cast<char>(l), static_cast<char>(t)};
                char utf8[8];
                char* in = pair;
                size_t inLeft = 2;
                char* o = utf8;
                size_t outLeft = sizeof utf8;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) continue;
                std::string converted(utf8, o - utf8);
                ReplacePrivateUse(converted);
                table[l << 8 | t] = inLeft == 0 && converted != kReplacementUtf8;
            }
        }
        iconv_close(cd);
        return table;
    }();
    return known[static_cast<size_t>(lead) << 8 | trail];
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

namespace {

// The charset a label means for display: as SystemCharsetName, with the
// labels that WHATWG's encoding standard reads as windows-1252 (ISO-8859-1
// and US-ASCII among them) and Shift_JIS read as mailers write it, CP932.
std::string DisplayCharsetName(std::string_view label) {
    static const std::string_view kWindows1252[] = {
        "ansi_x3.4-1968", "ascii",      "cp1252",          "cp819",    "csisolatin1",
        "ibm819",         "iso-8859-1", "iso-ir-100",      "iso8859-1", "iso88591",
        "iso_8859-1",     "l1",         "iso_8859-1:1987", "latin1",   "us-ascii",
        "windows-1252",   "x-cp1252"};
    std::string name = SystemCharsetName(label);
    if (std::find(std::begin(kWindows1252), std::end(kWindows1252), name) !=
        std::end(kWindows1252)) {
        return "cp1252";
    }
    if (IsShiftJisName(name) || name == "x-sjis" || name == "x-shift_jis" || name == "ms932") {
        return "cp932";
    }
    return name;
}

}  // namespace

bool CharsetToDisplayUtf8(std::string_view charset, std::string_view bytes, std::string& out,
                          bool* complete) {
    const std::string name = DisplayCharsetName(charset);
    if (!IsPlainCharsetName(name)) return false;
    if (name == "utf-8") {
        out = ValidUtf8(bytes);
        if (complete) *complete = IsValidUtf8(bytes);
        return true;
    }
    iconv_t cd = Cache().Get(name, "UTF-8");
    if (cd == ConverterCache::kInvalid) return false;
    std::string utf8;
    const size_t replaced = Run(cd, bytes, kReplacementUtf8, DisplayUnitOf(name), utf8);
    out = ValidUtf8(utf8);
    const SourceUnit::Kind kind = DisplayUnitOf(name).kind;
    if (kind == SourceUnit::Kind::kShiftJis || kind == SourceUnit::Kind::kEucJp) {
        ReplacePrivateUse(out);
    }
    if (complete) *complete = replaced == 0 && out == utf8;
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
