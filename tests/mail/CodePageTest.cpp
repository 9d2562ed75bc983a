#include <gtest/gtest.h>

#include "mail/CodePage.h"

namespace {

struct Case {
    const char* name;
    std::string from;
    std::string expected;
};

TEST(CodePage, Utf8ToSjisGivesCp932Bytes) {
    const Case cases[] = {
        {"ascii", "Spoolix 0.19", "Spoolix 0.19"},
        {"kanji", "未接続", "\x96\xA2\x90\xDA\x91\xB1"},
        {"half-width katakana", "ﾚﾃﾞｨ", "\xDA\xC3\xDE\xA8"},
        {"fullwidth tilde is the CP932 form", "～", "\x81\x60"},
        {"no CP932 form becomes geta",
         "a\xF0\x9F\x98\x80"
         "b",
         "a\x81\xAC"
         "b"},
        {"invalid UTF-8 becomes geta",
         "a\xFF"
         "b",
         "a\x81\xAC"
         "b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToSjis(c.from), c.expected) << c.name;
}

TEST(CodePage, SjisToUtf8ReplacesInvalidBytes) {
    const Case cases[] = {
        {"kanji", "\x96\xA2\x90\xDA\x91\xB1", "未接続"},
        {"half-width katakana", "\xDA\xC3\xDE\xA8", "ﾚﾃﾞｨ"},
        {"lone lead byte at the end", "a\x82", "a\xEF\xBF\xBD"},
        {"undefined byte",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"CR LF kept", "x\r\ny", "x\r\ny"},
    };
    for (const auto& c : cases) EXPECT_EQ(SjisToUtf8(c.from), c.expected) << c.name;
}

TEST(CodePage, CharsetToSjis) {
    std::string out = "unchanged";
    EXPECT_FALSE(CharsetToSjis("no-such-charset", "x", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(CharsetToSjis("UTF-8//IGNORE", "x", out)) << "converter options are refused";

    const struct {
        const char* charset;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"UTF-8", "件名", "\x8C\x8F\x96\xBC"},
        {"utf-8",
         "a\xE9"
         "b",
         "a\x81\xAC"
         "b"},                                     // invalid UTF-8 byte
        {"ISO-8859-1", "caf\xE9", "caf\x81\xAC"},  // é has no CP932 form
        {"KOI8-R", "\xF0", "\x84\x50"},            // Cyrillic П
        {"EUC-JP", "\xA4\xA2", "\x82\xA0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CharsetToSjis(c.charset, c.bytes, out)) << c.charset;
        EXPECT_EQ(out, c.expected) << c.charset;
    }
}

}  // namespace
