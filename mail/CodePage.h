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

// CP932 bytes to UTF-8, for display. A byte that does not start a CP932
// character becomes U+FFFD and the conversion goes on with the next byte. A
// lead byte and a trail byte that CP932 leaves without a character are one
// U+FFFD: the trail byte goes with it, unless it is an ASCII byte, which is
// read again on its own (so that a kana or a kanji is never made of a broken
// pair). A character of the user-defined area (0xF040-0xF9FC: the mobile
// carriers' emoji, a company's own signs) is U+FFFD too: no font has it.
std::string SjisToUtf8(std::string_view sjis);

// True when lead and trail are a character of CP932 outside its
// user-defined area.
bool IsCp932Pair(unsigned char lead, unsigned char trail);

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

// Text in the named charset (a mail label) to UTF-8 for display, as a reader
// expects it: labels are read as WHATWG's encoding standard reads them
// (ISO-8859-1 and US-ASCII are windows-1252), and a character cut short or
// unassigned in Shift_JIS or EUC-JP (a lead byte with its trail bytes) is one
// U+FFFD, as is a character of their user-defined areas. Returns false,
// leaving out unchanged, when the charset is not known to the system's
// converter. complete, when given, says whether every byte was read as a
// character of the charset.
bool CharsetToDisplayUtf8(std::string_view charset, std::string_view bytes, std::string& out,
                          bool* complete = nullptr);

// Text in the named charset to CP932, with the geta mark for characters that
// have no CP932 form and for invalid input bytes. Returns false, leaving out
// unchanged, when the charset is not known to the system's converter.
bool CharsetToSjis(std::string_view charset, std::string_view bytes, std::string& out);
