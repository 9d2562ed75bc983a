// RFC 2047 encoded words in a raw header value: where they are, and the bytes
// they carry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One piece of a header value: plain text as it stands in the value, or the
// decoded bytes of one encoded word or of several adjacent ones.
struct HeaderPiece {
    bool word = false;    // false: plain text
    std::string charset;  // the first word's charset label, as written
    std::string bytes;    // plain: the raw text; word: the decoded bytes, not converted
    size_t words = 0;     // the number of encoded words joined into this piece
    // Where the piece stands in the value: [begin, end).
    size_t begin = 0;
    size_t end = 0;
};

// The value cut into plain text and encoded words. An encoded word begins
// where "=?", a charset label (no white space, no "?"; may be empty), "?",
// the letter B or Q (either case) and "?" follow each other; every other "=?"
// is plain text. It ends at the next "?=", or, when there is none, at the end
// of the value. White space inside a word's text (a fold) is ignored. White
// space between two encoded words is dropped, and adjacent words of the same
// charset are joined into one piece, their decoded bytes one after the other,
// so that a character split between two words comes out whole.
std::vector<HeaderPiece> SplitEncodedWords(std::string_view value);

// The length of the encoded word that text begins with, as SplitEncodedWords
// finds words; 0 when text does not begin one.
size_t EncodedWordLength(std::string_view text);

// Whether a decoded NUL byte ends the decoded bytes or is kept like any other.
enum class NulByte { kEnds, kKept };

// The bytes of the text of a B encoded word, at most limit of them. Every
// byte outside the Base64 alphabet counts as the value 0xFF.
std::string DecodeBase64Bytes(std::string_view text, size_t limit, NulByte nul);

// The bytes of the text of a Q encoded word ("_" is a space), at most limit of
// them. An "=" that does not begin an escape is copied.
std::string DecodeQuotedPrintableBytes(std::string_view text, size_t limit, NulByte nul);
