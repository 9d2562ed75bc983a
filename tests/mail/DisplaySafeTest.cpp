// What may reach the screen of a text a message holds: valid UTF-8, no
// control characters, no bidirectional controls; line ends kept in the
// pane and one space in a list cell.
#include <gtest/gtest.h>

#include <string>

#include "mail/DisplaySafe.h"

namespace {

struct SafeCase {
    const char* name;
    std::string input;
    std::string pane;
    std::string cell;
};

TEST(DisplaySafe, PaneAndCell) {
    const std::string mark = "\xEF\xBF\xBD";  // U+FFFD
    const SafeCase cases[] = {
        {"plain", "abc 日本語", "abc 日本語", "abc 日本語"},
        {"CR LF, lone CR, lone LF", "a\r\nb\rc\nd", "a\nb\nc\nd", "a b c d"},
        {"NEL and the separators", "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", "a\nb\nc\nd",
         "a b c d"},
        {"tab", "a\tb", "a\tb", "a b"},
        {"C0 and DEL", std::string("a\x01" "b\x1B[0m\x7F", 8), "a" + mark + "b" + mark + "[0m" + mark,
         "a" + mark + "b" + mark + "[0m" + mark},
        {"C1 control", "a\xC2\x9B" "b", "a" + mark + "b", "a" + mark + "b"},
        {"NUL", std::string("a\0b", 3), "a" + mark + "b", "a" + mark + "b"},
        {"bidirectional overrides and isolates left out",
         "x\xE2\x80\xAE" "abc\xE2\x80\xAC" "y\xE2\x81\xA6" "z\xE2\x81\xA9", "xabcyz", "xabcyz"},
        {"marks stay", "a\xE2\x80\x8F" "b", "a\xE2\x80\x8F" "b", "a\xE2\x80\x8F" "b"},
        {"invalid UTF-8", "a\xFF\xC3" "b", "a" + mark + mark + "b", "a" + mark + mark + "b"},
    };
    for (const SafeCase& c : cases) {
        EXPECT_EQ(PaneText(c.input), c.pane) << c.name;
        EXPECT_EQ(CellText(c.input), c.cell) << c.name;
    }
}

}  // namespace
