// Text fitted to columns of a terminal: East Asian wide characters (and
// emoji) take two columns, combining marks none, as the C library's wcwidth
// counts them.
#pragma once

#include <string>
#include <string_view>

// The columns utf8 takes (valid UTF-8 without control characters).
int DisplayWidth(std::string_view utf8);

// utf8 in exactly width columns: cut with "…" when it is wider, filled with
// spaces when narrower (pad false: not filled).
std::string FitColumns(std::string_view utf8, int width, bool pad = true);
