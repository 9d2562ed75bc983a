// Header values made readable for the message list: RFC 2047 encoded words
// decoded and every text converted to Shift_JIS (CP932).
//
// Each converted piece of a value (the text between encoded words, and each
// encoded word) holds at most kHeaderPieceLimit bytes of Shift_JIS text (a
// run of n adjacent words of one charset, read as one piece, n times that); a
// longer piece is cut at the last character boundary within the limit, so
// that no half character is ever shown. A piece also ends at its first NUL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr size_t kHeaderPieceLimit = 256;

// A raw header value with its encoded words ("=?charset?B?...?=" and
// "=?charset?Q?...?=") decoded and converted to Shift_JIS:
// DecodeHeaderToSjis (see mail/DecodedText.h). White space between two
// adjacent encoded words is dropped.
std::string DecodeHeaderText(const std::string& value);

// A From value (already through DecodeHeaderText) for display:
// FormatSenderText in CP932 (see mail/SenderText.h).
std::string FormatSender(const std::string& from);

// JisToSjis of text, at most kHeaderPieceLimit bytes (cut on a Shift_JIS
// character boundary).
std::string JisToSjisString(const std::string& text);

// The bytes of the text of a B encoded word, at most kHeaderPieceLimit, up to
// the first NUL. The bytes are in the word's charset and are not converted.
std::string DecodeBase64(const std::string& text);

// The bytes of the text of a Q encoded word ("_" is a space), at most
// kHeaderPieceLimit, up to the first NUL. Not converted.
std::string DecodeQuotedPrintable(const std::string& text);

// The length of the longest prefix of sjis, at most limit bytes, that does
// not end inside a double-byte CP932 character.
size_t SjisCutLength(std::string_view sjis, size_t limit);
