// The MIME body decoding of the readable view on any message (the input
// split into header and body at its first empty line; the first byte says
// whether the body counts as cut short): it never fails, and what it gives
// for display is valid UTF-8 with no control character but TAB and line
// breaks, part lines and notes one line each, and nothing that could reorder
// what stands beside it.
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "mail/CodePage.h"
#include "mail/MailHeader.h"
#include "mail/MimeBody.h"
#include "mail/ReadableMail.h"

namespace {

// Valid UTF-8 without C0 controls (but TAB and, where lineBreaks, LF), DEL,
// C1 controls, or the bidirectional embeddings, overrides and isolates.
bool IsDisplayText(std::string_view text, bool lineBreaks) {
    if (!IsValidUtf8(text)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool control = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F;
        if (control || (!lineBreaks && c == '\n')) return false;
        const unsigned char next = i + 1 < text.size() ? text[i + 1] : 0;
        const unsigned char third = i + 2 < text.size() ? text[i + 2] : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return false;  // C1
        if (c == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) return false;
        if (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9) return false;
        if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) return false;
    }
    return true;
}

std::list<std::string> Lines(std::string_view text) {
    std::list<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool cutShort = data[0] & 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t split = input.find("\r\n\r\n");
    split = split == std::string_view::npos ? input.size() : split + 2;
    const std::string header(input.substr(0, split));
    const std::string body(input.substr(std::min(input.size(), split + 2)));

    const CMimeBody decoded = DecodeMimeBody(header, body, cutShort);
    FUZZ_CHECK(IsDisplayText(decoded.m_strText, true));
    for (const auto* lines : {&decoded.m_parts, &decoded.m_notes}) {
        for (const std::string& line : *lines) FUZZ_CHECK(IsDisplayText(line, false));
    }

    const CMailHeader mail(1, static_cast<int32_t>(size), Lines(header), body);
    const std::string text = ReadableMailText(mail, true, cutShort ? 10 : 1000,
                                              [](const std::string& html) { return html; });
    FUZZ_CHECK(IsDisplayText(text, true));
    return 0;
}
