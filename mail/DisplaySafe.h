// Text as it may reach the screen, whatever a message holds: valid UTF-8
// (a byte sequence that is no character becomes U+FFFD) with no control
// character. The bidirectional embedding, override and isolate controls
// (U+202A to U+202E, U+2066 to U+2069) are left out, so that a text cannot
// reorder what stands beside it.
#pragma once

#include <string>
#include <string_view>

// For the preview pane: CR LF, a lone CR, NEL (U+0085) and the line and
// paragraph separators (U+2028, U+2029) become "\n"; TAB stays; every other
// C0 or C1 control character and DEL becomes U+FFFD.
std::string PaneText(std::string_view utf8);

// For one cell of the list, one line: TAB and every line end (as for the
// pane; a CR LF pair counts once) become one space; every other control
// character becomes U+FFFD.
std::string CellText(std::string_view utf8);
