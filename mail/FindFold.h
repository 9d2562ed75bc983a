// Text as finding compares it: upper and lower case alike, and full-width
// and half-width forms alike. The list's find field and the command line's
// --from and --subject both match through this, so that a text found in
// one is found in the other.
#pragma once

#include <string>
#include <string_view>

// utf8 (UTF-8; a byte sequence that is no character becomes U+FFFD) in
// compatibility composition (full-width Latin letters and digits become
// ASCII, half-width katakana become full-width with their sound marks
// joined), then each character case-folded on its own (simple folding, so
// that no text grows: "ß" stays "ß").
std::string FoldForFind(std::string_view utf8);
// The same for UTF-16 text (a lone surrogate stays as it is).
std::u16string FoldForFind(std::u16string_view utf16);

// True when the folded text of haystack contains the folded text of needle;
// an empty needle is found everywhere.
bool FoldedContains(std::string_view haystack, std::string_view needle);
