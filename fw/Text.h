// Texts of the user interface. They are written in the sources as UTF-8 and
// used in the program as CP932 byte strings.
#pragma once

#include <string>
#include <string_view>

// The CP932 form of a UTF-8 text.
std::string Sjis(std::string_view utf8);

// printf-style formatting of a UTF-8 format into a CP932 text. Arguments for
// %s are CP932 texts already and are inserted as they are.
std::string FormatSjis(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));
