// Header decoding against a simple model: a text of known characters is put
// into encoded words by this target's own encoders (UTF-8, UTF-16, Latin-1;
// B or Q; cut into several words at any byte, folds inside and between the
// words) after a plain prefix. Decoded for display it must give back the
// prefix and the text, whatever the cuts, that is: no character split between
// two words is lost and joined words read as one word. Its CP932 form must be
// the CP932 form of that text. As a sender's name beside a second mailbox it
// must be the name, whatever it holds ("<", ",", "@"): the list's structure
// is read before the words are decoded.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "mail/CodePage.h"
#include "mail/DisplayText.h"
#include "mail/HeaderText.h"

namespace {

// Characters the text is made of: ASCII, Latin-1, half-width katakana, kana
// and kanji with CP932 forms, Hangul, an emoji outside the BMP.
const char32_t kPalette[] = {U'a',   U'Z',   U'0',   U' ',   U'?',   U'=',   U'_',
                             U'<',   U',',   U'@',   0xE9,   0xD7,   0xFF76, 0x65E5,
                             0x672C, 0x306E, 0x30E1, 0x301C, 0xD55C, 0x1F4F7};

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

void PutUnit16(std::string& out, char32_t unit, bool bigEndian) {
    char high = static_cast<char>(unit >> 8);
    char low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

std::string Utf16(const std::vector<char32_t>& text, bool bigEndian) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x10000) {
            PutUnit16(out, c, bigEndian);
        } else {
            PutUnit16(out, 0xD800 + ((c - 0x10000) >> 10), bigEndian);
            PutUnit16(out, 0xDC00 + ((c - 0x10000) & 0x3FF), bigEndian);
        }
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(group >> 18) & 0x3F];
        out += kAlphabet[(group >> 12) & 0x3F];
        out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 0x3F] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[group & 0x3F] : '=';
    }
    return out;
}

std::string QuotedPrintable(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<uint8_t>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9')) {
            out += c;
        } else if (byte == ' ') {
            out += '_';
        } else {
            out += '=';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

const char* const kFolds[] = {"", " ", "\r\n ", "\r\n\t", "  "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);

    // A plain prefix without "=?".
    std::string prefix = in.ConsumeBool() ? "Re: " : "";
    const int charset = in.ConsumeIntegralInRange(0, 3);  // UTF-8, UTF-16BE, UTF-16LE, Latin-1
    std::vector<char32_t> text;
    const size_t length = in.ConsumeIntegralInRange<size_t>(1, 40);
    while (text.size() < length && in.remaining_bytes() > 0) {
        char32_t c = kPalette[in.ConsumeIntegralInRange<size_t>(0, std::size(kPalette) - 1)];
        if (charset == 3 && c > 0xFF) continue;
        text.push_back(c);
    }
    if (text.empty()) return 0;

    std::string bytes;
    if (charset == 0) {
        for (char32_t c : text) bytes += Utf8(c);
    } else if (charset == 3) {
        for (char32_t c : text) bytes += static_cast<char>(c);
    } else {
        bytes = Utf16(text, charset == 1);
    }
    const char* const labels[] = {"UTF-8", "UTF-16BE", "utf-16le", "ISO-8859-1"};
    std::string label = labels[charset];
    if (in.ConsumeBool()) label += "*ja";

    // Cut the bytes into words anywhere, encode each, fold within and between.
    std::string raw = prefix;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t piece = in.ConsumeIntegralInRange<size_t>(1, bytes.size() - pos);
        std::string chunk = bytes.substr(pos, piece);
        pos += piece;
        bool b = in.ConsumeBool();
        std::string encoded = b ? Base64(chunk) : QuotedPrintable(chunk);
        if (in.ConsumeBool() && encoded.size() > 1) {
            encoded.insert(in.ConsumeIntegralInRange<size_t>(1, encoded.size() - 1), "\r\n ");
        }
        if (raw.size() > prefix.size()) {
            raw += kFolds[in.ConsumeIntegralInRange<size_t>(0, std::size(kFolds) - 1)];
        }
        raw += "=?" + label + (b ? "?B?" : "?Q?") + encoded + "?=";
    }

    std::string expected = prefix;
    for (char32_t c : text) expected += Utf8(c);
    const std::string display = DecodeHeaderTextForDisplay(raw);
    if (display != expected) {
        std::fprintf(stderr, "raw: %s\nexpected: %s\ndisplay: %s\n", raw.c_str(), expected.c_str(),
                     display.c_str());
    }
    FUZZ_CHECK(display == expected);
    FUZZ_CHECK(DecodeHeaderText(raw) == Utf8ToSjis(expected));

    // The same text as a sender's name, beside a second mailbox.
    const std::string from = raw + " <a@example.jp>, b@example.jp";
    const size_t first = expected.find_first_not_of(' ');
    const std::string name =
        first == std::string::npos ? "" : expected.substr(first, expected.find_last_not_of(' ') - first + 1);
    const std::string sender = name.empty() ? "a@example.jp" : name + "  <a@example.jp>";
    FUZZ_CHECK(FormatSenderForDisplay(from) == sender + " 他1件");
    return 0;
}
