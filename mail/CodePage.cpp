#include "mail/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <utility>

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One open converter per (from, to) pair, kept for the life of the thread.
class ConverterCache {
public:
    ~ConverterCache() { Clear(); }

    void Clear() {
        for (auto& entry : m_map) {
            if (entry.second != kInvalid) iconv_close(entry.second);
        }
        m_map.clear();
    }

    iconv_t Get(const std::string& from, const std::string& to) {
        auto key = std::make_pair(from, to);
        auto it = m_map.find(key);
        if (it == m_map.end()) {
            if (m_map.size() >= kMaxEntries) Clear();
            it = m_map.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
        }
        if (it->second != kInvalid) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

private:
    // Charset names come from mail; a mailbox full of odd names must not
    // make the cache grow without bound.
    static constexpr size_t kMaxEntries = 64;
    std::map<std::pair<std::string, std::string>, iconv_t> m_map;
};

ConverterCache& Cache() {
    thread_local ConverterCache cache;
    return cache;
}

constexpr std::string_view kGetaUtf8 = "\xE3\x80\x93";

// Runs cd over the whole input. An invalid or incomplete input sequence, or a
// character the target cannot hold, gives one replacement; the converter then
// goes on after that byte, or after the whole character when the source is
// UTF-8.
void Run(iconv_t cd, std::string_view input, std::string_view replacement, bool sourceIsUtf8,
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
        // EILSEQ (invalid or unmappable) or EINVAL (cut short at the end).
        out.append(replacement);
        ++in;
        --inLeft;
        // One UTF-8 character gives one replacement.
        while (sourceIsUtf8 && inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80) {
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

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
    std::string out;
    Run(Cache().Get("CP932", "UTF-8"), sjis, kReplacementUtf8, false, out);
    return out;
}

std::string Utf8ToSjis(std::string_view utf8) {
    std::string out;
    Run(Cache().Get("UTF-8", "CP932"), utf8, kGetaMark, true, out);
    return out;
}

// A charset name as the converter may see it: letters, digits and . _ : + -,
// so that a name taken from mail cannot carry converter options ("//IGNORE").
static bool IsPlainCharsetName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == ':' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool CharsetToSjis(std::string_view charset, std::string_view bytes, std::string& out) {
    if (!IsPlainCharsetName(charset)) return false;
    // Through UTF-8, so that an invalid source byte and a character without a
    // CP932 form are each replaced exactly once whatever the source charset.
    iconv_t cd = Cache().Get(std::string(charset), "UTF-8");
    if (cd == ConverterCache::kInvalid) return false;
    std::string utf8;
    Run(cd, bytes, kGetaUtf8, false, utf8);
    out = Utf8ToSjis(utf8);
    return true;
}
