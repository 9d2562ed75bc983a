/*
 * Splits content into trimmed, non-blank views of the caller's text and puts the same test to each
 * line. The callers then stop at the first unsound line, count the sound ones, or join them for a
 * single decoding pass. Since blank lines are dropped first, trailing ones do not take the last
 * line's exemption from the length rule.
 */
#include "mail/Base64Lines.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <vector>

namespace {

std::string_view TrimmedLine(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
}

// A line of base64 that decodes on its own: letters of the alphabet in groups
// of four, padding only at the end; the last line may be shorter.
bool IsSoundBase64Line(std::string_view line, bool last) {
    const size_t letters =
        line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    // Everything from the first character outside the alphabet counts as padding, so "QQ=A" fails
    // on the letter after its "=".
    const std::string_view padding = letters == std::string_view::npos ? "" : line.substr(letters);
    if (padding.size() > 2 || padding.find_first_not_of('=') != std::string_view::npos) {
        return false;
    }
    return last || line.size() % 4 == 0;
}

std::vector<std::string_view> NonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = TrimmedLine(text.substr(start, end - start));
        if (!line.empty()) lines.push_back(line);
        // Without a final newline this gives size + 1, which still ends the loop.
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool IsBrokenBase64(std::string_view encoded) {
    const std::vector<std::string_view> lines = NonEmptyLines(encoded);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!IsSoundBase64Line(lines[i], i + 1 == lines.size())) return true;
    }
    return false;
}

bool IsMostlySoundBase64(std::string_view encoded) {
    const std::vector<std::string_view> lines = NonEmptyLines(encoded);
    size_t sound = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        sound += IsSoundBase64Line(lines[i], i + 1 == lines.size());
    }
    // Exactly half is not enough: with four lines, two sound give 4 > 4, false, and three give 6 >
    // 4.
    return lines.empty() || 2 * sound > lines.size();
}

std::string DecodeSoundBase64Lines(std::string_view encoded) {
    const std::vector<std::string_view> lines = NonEmptyLines(encoded);
    std::string sound;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsSoundBase64Line(lines[i], i + 1 == lines.size())) sound += lines[i];
    }
    // Four letters give at most three bytes, so the encoded size is room enough.
    std::string decoded(sound.size(), '\0');
    int state = 0;
    guint32 save = 0;
    const size_t length = g_mime_encoding_base64_decode_step(
        reinterpret_cast<const unsigned char*>(sound.data()), sound.size(),
        reinterpret_cast<unsigned char*>(decoded.data()), &state, &save);
    decoded.resize(std::min(length, decoded.size()));
    return decoded;
}
