// Conversions between the Shift_JIS (CP932) byte strings of the program and
// other encodings. Mail text and every text of the user interface are CP932
// bytes inside the program; they become Unicode only where Qt shows them.
#pragma once

#include <string>
#include <string_view>

// The geta mark, shown in place of a character that has no CP932 form.
inline constexpr std::string_view kGetaMark = "\x81\xAC";

// U+FFFD in UTF-8, shown in place of a byte sequence that is not a character.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// CP932 bytes to UTF-8. A byte that does not start a valid CP932 character
// becomes U+FFFD and the conversion goes on with the next byte.
std::string SjisToUtf8(std::string_view sjis);

// UTF-8 to CP932. A character without a CP932 form, and a byte that is not
// valid UTF-8, becomes the geta mark.
std::string Utf8ToSjis(std::string_view utf8);

// The width in bytes of the CP932 character at pos of sjis: 2 for a lead
// byte (0x81-0x9F, 0xE0-0xFC) with a trail byte (0x40-0xFC but 0x7F) after
// it, else 1.
size_t SjisCharWidth(std::string_view sjis, size_t pos);

// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// text with each sequence that is not well-formed UTF-8 (a byte that cannot
// begin a character, with the continuation bytes after it) replaced by one
// U+FFFD.
std::string ValidUtf8(std::string_view text);

// The name under which the system's converter knows a charset label from
// mail: the label without an RFC 2231 language ("utf-8*ja"), in lower case,
// with the labels mailers send for a charset the converter names otherwise
// ("ks_c_5601-1987" is CP949) replaced. Empty for an empty label.
std::string SystemCharsetName(std::string_view label);

// Text in the named charset (a mail label, see SystemCharsetName) to UTF-8.
// Each byte sequence that is not a character of the charset, an incomplete
// one at the end included, becomes one U+FFFD. Returns false, leaving out
// unchanged, when the charset is not known to the system's converter.
bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& out);

// Text in the named charset to CP932, with the geta mark for characters that
// have no CP932 form and for invalid input bytes. Returns false, leaving out
// unchanged, when the charset is not known to the system's converter.
bool CharsetToSjis(std::string_view charset, std::string_view bytes, std::string& out);
