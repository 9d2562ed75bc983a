// The decoding of a raw header value, in the two forms the program uses: the
// program's CP932 text (DecodeHeaderText) and the text for display in UTF-8,
// every character as it is.
//
// Both read the value piece by piece (see SplitEncodedWords), in the same
// way, and each piece holds at most kHeaderPieceLimit bytes of CP932 (a run
// of n joined encoded words n times that), cut where a character ends, and
// ends at its first NUL character. The display form reads some text better
// than the CP932 form, which stays as it always was:
// - raw 8-bit text that is not UTF-8 is read first in the charset the
//   message declares, when the converter knows it and the bytes are valid
//   in it;
// - labels are read as WHATWG's encoding standard reads them (ISO-8859-1 and
//   US-ASCII words are windows-1252);
// - a JIS or Shift_JIS pair that names no character (the mobile carriers'
//   emoji among them) is one replacement mark, never a stray byte read as
//   half-width katakana, never a kanji of another vendor's rows.
#pragma once

#include <string>
#include <string_view>

#include "mail/DeclaredCharset.h"

// Plain text is UTF-8 when it has bytes 0x80 and above, no ESC and is valid
// UTF-8; EUC-JP when it has no ESC and is EUC-JP with half-width katakana
// (0x8E) or JIS X 0212 (0x8F); kept as Shift_JIS when it has no ESC, is not
// EUC-JP and is valid Shift_JIS; otherwise it goes through the JIS
// conversion (ISO-2022-JP, EUC-JP pairs, JIS X 0201 katakana).
//
// Encoded words in a Shift_JIS charset keep their bytes; ISO-2022-JP and
// empty charsets go through the JIS conversion; any other charset the system
// converter knows is converted from it (EUC-JP included); an unknown one
// goes through the JIS conversion. A character without a CP932 form is the
// geta mark.
std::string DecodeHeaderToSjis(std::string_view value);

// The same value for display, in UTF-8; see above for where it reads better.
std::string DecodeHeaderToUtf8(std::string_view value, const CDeclaredCharset& declared = {});

// The value with its plain text decoded for display (UTF-8) and its encoded
// words (with the white space between them) left as they stand: the
// structure of an address list can be read from it before the words are
// decoded, as mailers read it, so that a comma or a bracket inside a word
// is part of a name. DecodeHeaderToUtf8 of a part of it decodes that part.
std::string DecodeHeaderStructure(std::string_view value, const CDeclaredCharset& declared = {});
