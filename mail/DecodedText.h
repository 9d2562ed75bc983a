// The one decoding of a raw header value, giving its text both for display
// (UTF-8, every character as it is) and as the program's CP932. Each piece is
// decoded once and both forms come from that: a piece whose text is CP932
// already (a Shift_JIS word, the result of the JIS conversion) keeps its
// bytes and is read as UTF-8 from them; any other piece is decoded to UTF-8,
// and its CP932 form made from that, with the geta mark for a character that
// has none.
//
// The value is read piece by piece (see SplitEncodedWords). Each piece
// holds at most kHeaderPieceLimit bytes of CP932 (a run of n joined encoded
// words n times that), cut where a character ends, and ends at its first NUL
// character; the UTF-8 text ends with the same character.
#pragma once

#include <string>
#include <string_view>

struct DecodedText {
    std::string utf8;  // for display
    std::string sjis;  // CP932
};

// Plain text is UTF-8 when it has bytes 0x80 and above, no ESC and is valid
// UTF-8; EUC-JP when it has no ESC and is EUC-JP with half-width katakana
// (0x8E) or JIS X 0212 (0x8F); kept as Shift_JIS when it has no ESC, is not
// EUC-JP and is valid Shift_JIS; otherwise it goes through the JIS
// conversion (ISO-2022-JP, EUC-JP pairs, JIS X 0201 katakana).
//
// Encoded words in a Shift_JIS charset keep their bytes; ISO-2022-JP and
// empty charsets go through the JIS conversion; any other charset the system
// converter knows is converted from it (EUC-JP included); an unknown one
// goes through the JIS conversion.
DecodedText DecodeHeaderValue(std::string_view value);
