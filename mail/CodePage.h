// Conversions between the Shift_JIS (CP932) byte strings of the program and
// other encodings. Mail text and every text of the user interface are CP932
// bytes inside the program; they become Unicode only where Qt shows them.
#pragma once

#include <string>
#include <string_view>

// The geta mark, shown in place of a character that has no CP932 form.
inline constexpr std::string_view kGetaMark = "\x81\xAC";

// CP932 bytes to UTF-8. A byte that does not start a valid CP932 character
// becomes U+FFFD and the conversion goes on with the next byte.
std::string SjisToUtf8(std::string_view sjis);

// UTF-8 to CP932. A character without a CP932 form, and a byte that is not
// valid UTF-8, becomes the geta mark.
std::string Utf8ToSjis(std::string_view utf8);

// Text in the named charset to CP932, with the geta mark for characters that
// have no CP932 form and for invalid input bytes. Returns false, leaving out
// unchanged, when the charset is not known to the system's converter.
bool CharsetToSjis(std::string_view charset, std::string_view bytes, std::string& out);
