/*
 * Wraps OpenSSL's block functions for Base64, adding the exact output sizes and the strict input
 * checks that they leave to the caller.
 */
#include "net/Base64.h"

#include <openssl/evp.h>

#include <vector>

std::string Base64Encode(std::string_view bytes) {
    // Four characters for every three bytes begun: 4 bytes give 8.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

bool Base64Decode(std::string_view text, std::string& out) {
    if (text.size() % 4 != 0) return false;
    size_t padding = 0;
    // Checked here because EVP_DecodeBlock itself tolerates surrounding whitespace.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            // Padding: the last one or two characters only.
            if (i + 2 < text.size()) return false;
            ++padding;
        } else if (!alphabet || padding > 0) {
            return false;
        }
    }
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 1);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return false;
    // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives length 3, less 2 leaves "A".
    out.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(length) - padding);
    return true;
}
