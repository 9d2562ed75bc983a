// The text of a message part in its charset turned into UTF-8 for the
// readable preview.
//
// Labels are read as mailers mean them (CharsetToDisplayUtf8): Shift_JIS is
// CP932, EUC-JP the Microsoft variant, ks_c_5601-1987 CP949, ISO-8859-1
// windows-1252, GB2312 GBK. ISO-2022-JP is read with JIS X 0201 katakana
// (ESC ( I and SO/SI) and NEC's row 13 of CP932 (①, ㈱); a pair in the rows
// after JIS X 0208's last (0x75 and up: IBM kanji as NEC placed them, au's
// emoji) names no character. A part without a charset, or labelled
// US-ASCII, is ISO-2022-JP when it holds escape sequences, UTF-8 when its
// 8-bit bytes are valid UTF-8, and otherwise ASCII.
//
// Nothing is guessed beyond that: a byte, or a double-byte character, that
// is not valid in the charset becomes one U+FFFD, and so does every 8-bit
// byte of a text whose charset is not known; the result says so, so that the
// preview can tell the reader.
#pragma once

#include <string>
#include <string_view>

struct CBodyText {
    std::string m_strUtf8;
    // A byte (or sequence) could not be read and is shown as U+FFFD.
    bool m_bReplaced = false;
    // The charset named is not one the converter knows.
    bool m_bUnknownCharset = false;
};

// bytes: the decoded content of a text part. charset: its label, empty when
// it has none. cutShort: the content ends where the fetch stopped, so that an
// incomplete character at its very end is left out instead of replaced.
CBodyText BodyTextToUtf8(std::string_view charset, std::string_view bytes, bool cutShort);

// ISO-2022-JP as Japanese mailers send it, to CP932 bytes; a byte or
// sequence that has no CP932 form becomes 0xFF (not a CP932 byte). When
// cutShort, a double-byte character cut off by the end of the text is left
// out.
std::string Iso2022JpToCp932(std::string_view text, bool cutShort);
