/*
 * Finds the charset that a header's Content-Type names and remembers the answer.
 * ContentTypeCharset has ContentTypeValue gather the folded line into one string, then walks the
 * parameters after each semicolon until one is called charset. CDeclaredCharset holds just a view
 * of the header until Name is first called, and from then on returns the stored result.
 */
#include "mail/DeclaredCharset.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Folds the case of line alone, so name must be given in lower case.
bool StartsWithName(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (Lower(line[i]) != name[i]) return false;
    }
    return true;
}

// The value of the first Content-Type line, its continuation lines joined.
std::string ContentTypeValue(std::string_view header) {
    constexpr std::string_view kName = "content-type:";
    std::string value;
    bool inside = false;
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find('\n', start);
        if (end == std::string_view::npos) end = header.size();
        std::string_view line = header.substr(start, end - start);
        start = end + 1;
        // A CR left here would end up in an unquoted charset, which would then read "utf-8\r" and
        // match no label.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (inside) {
            if (!continuation) break;
            value += line;
        } else if (StartsWithName(line, kName)) {
            value = line.substr(kName.size());
            inside = true;
        }
    }
    return value;
}

}  // namespace

std::string ContentTypeCharset(std::string_view rawHeader) {
    const std::string value = ContentTypeValue(rawHeader);
    // Parameters follow ";": name=value, value a token or a quoted string.
    for (size_t semicolon = value.find(';'); semicolon != std::string::npos;
         semicolon = value.find(';', semicolon + 1)) {
        size_t name = value.find_first_not_of(" \t", semicolon + 1);
        if (name == std::string::npos) break;
        const size_t equals = value.find('=', name);
        if (equals == std::string::npos) break;
        std::string key = value.substr(name, equals - name);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        for (char& c : key) c = Lower(c);
        if (key != "charset") continue;
        size_t start = value.find_first_not_of(" \t", equals + 1);
        if (start == std::string::npos) return {};
        if (value[start] == '"') {
            const size_t close = value.find('"', start + 1);
            // Without a closing quote the length is npos, so the rest of the value is taken.
            return value.substr(start + 1, close == std::string::npos ? close : close - start - 1);
        }
        // An opening parenthesis ends the token too: "us-ascii(plain)" gives "us-ascii".
        const size_t end = value.find_first_of(" \t;()", start);
        return value.substr(start, end == std::string::npos ? end : end - start);
    }
    return {};
}

CDeclaredCharset CDeclaredCharset::Named(std::string charset) {
    CDeclaredCharset declared;
    declared.m_name = std::move(charset);
    return declared;
}

const std::string& CDeclaredCharset::Name() const {
    // An unset m_name means the header has not been searched yet; an empty string means it was
    // searched without a result, so the search is not repeated.
    if (!m_name) m_name = m_header.empty() ? std::string() : ContentTypeCharset(m_header);
    return *m_name;
}
