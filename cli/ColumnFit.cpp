/*
 * Decodes UTF-8 one character at a time, sums the columns wcwidth reports and cuts text at a
 * character boundary. The widths depend on LC_CTYPE being a UTF-8 locale.
 */
#include "cli/ColumnFit.h"

#include <cwchar>

namespace {

// One character of valid UTF-8 at pos: its code point and its length.
char32_t Decode(std::string_view text, size_t pos, size_t& length) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A character cut off at the end counts as one byte, so the callers' loops still advance and
    // the bytes past the view are not read.
    if (pos + length > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    for (size_t i = 1; i < length; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return c;
}

int CharWidth(char32_t c) {
    // wcwidth gives -1 for what it can't print; counting that as 1 keeps the sums from shrinking.
    const int width = wcwidth(static_cast<wchar_t>(c));
    return width < 0 ? 1 : width;
}

}  // namespace

int DisplayWidth(std::string_view utf8) {
    int width = 0;
    for (size_t pos = 0, length = 0; pos < utf8.size(); pos += length) {
        width += CharWidth(Decode(utf8, pos, length));
    }
    return width;
}

std::string FitColumns(std::string_view utf8, int width, bool pad) {
    if (width <= 0) return {};
    std::string out;
    const int total = DisplayWidth(utf8);
    if (total <= width) {
        out.assign(utf8);
        if (pad) out.append(static_cast<size_t>(width - total), ' ');
        return out;
    }
    // Room for the ellipsis, one column.
    int used = 0;
    // Width 4 for "日本語" (6 columns): 日 brings used to 2, 本 would make it 4 > 3, so the result is
    // 日, the ellipsis and one space of padding.
    for (size_t pos = 0, length = 0; pos < utf8.size(); pos += length) {
        const int w = CharWidth(Decode(utf8, pos, length));
        if (used + w > width - 1) break;
        out.append(utf8.substr(pos, length));
        used += w;
    }
    out += "…";
    ++used;
    if (pad && used < width) out.append(static_cast<size_t>(width - used), ' ');
    return out;
}
