/*
 * Converts interface texts to CP932, formatting after the conversion so that CP932 arguments are
 * not converted twice.
 */
#include "fw/Text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "mail/CodePage.h"

std::string Sjis(std::string_view utf8) { return Utf8ToSjis(utf8); }

std::string FormatSjis(const char* utf8Format, ...) {
    // No CP932 trail byte is '%', so the converted format reads the same.
    const std::string format = Utf8ToSjis(utf8Format);
    va_list args;
    va_start(args, utf8Format);
    va_list copy;
    va_copy(copy, args);
    // This call only measures, and it uses up its va_list, hence the copy. A length of 5 needs 6
    // bytes with the terminator.
    int length = std::vsnprintf(nullptr, 0, format.c_str(), copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format.c_str(), args);
        out.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return out;
}
