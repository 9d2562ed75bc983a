// ISO-2022-JP (and EUC-JP style byte pairs) to Shift_JIS (CP932).
//
// The text is read up to its first NUL byte. Escape sequences switch between
// single-byte mode (ESC ( B, ESC ( H, ESC ( J) and double-byte JIS X 0208
// mode (ESC $ B, ESC $ @) and produce no output; every conversion starts in
// single-byte mode. A pair of bytes 0xA1-0xFE is taken as EUC-JP in either
// mode. Other escapes lose only their ESC byte, and a pair cut short by the
// end of the text is dropped. The output is never longer than the input.
#pragma once

#include <string>
#include <string_view>

// Converts the NUL-terminated src into dst, which must have room for
// strlen(src) + 1 bytes; dst and src must not overlap.
void JisToSjis(char* dst, const char* src);

// The same conversion; the text ends at the first NUL byte of src (or at its
// end).
std::string JisToSjis(std::string_view src);

// The same conversion, in which ESC ( I also switches to JIS X 0201
// katakana: there the bytes 0x21-0x5F are half-width katakana (CP932
// 0xA1-0xDF). Header text is read this way; mobile mailers send it.
std::string JisToSjisWithKatakana(std::string_view src);

// Two bytes that no CP932 text holds and that SjisToUtf8 reads as one U+FFFD:
// a lead byte of an empty row with a trail byte above ASCII.
inline constexpr char kNoCharacterPair[] = "\x85\x80";

// JisToSjisWithKatakana for display: a pair that names no character (one
// that CP932 does not have, or one in the rows after JIS X 0208's last, 0x75
// and up, where vendors and mobile carriers put their own kanji and emoji)
// becomes kNoCharacterPair, so that it shows as one replacement mark, never
// as a kanji that is not there nor as a stray byte. The text keeps its
// length: the CP932 conversion of the same text has its characters at the
// same places.
std::string JisToSjisForDisplay(std::string_view src);

// Converts one JIS X 0208 code (both bytes 0x21-0x7E) to Shift_JIS in place.
// A pair with either byte outside 0x21-0x7E is left unchanged.
void JisPairToSjis(unsigned char* first, unsigned char* second);
