/*
 * Checks conversion between UTF-8, CP932 and the charsets that mail names, mostly through tables
 * of exact bytes. The rows fix what stands in for text that cannot be converted: the geta mark 81
 * AC in CP932 and U+FFFD, EF BF BD, in UTF-8. They also fix how many bytes one mark replaces,
 * which labels are accepted or renamed, and that a refused charset leaves the output string alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/CodePage.h"

namespace {

// A row for the tests that map one string to another. The strings are built from literals, so a
// value with a NUL byte inside would be cut there.
struct Case {
    const char* name;
    std::string from;
    std::string expected;
};

// A character that CP932 lacks gives one geta whatever its length in UTF-8: the four bytes F0 9F
// 98 80 become the two bytes 81 AC.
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

// The reverse is not one to one: ED 40 and FA 5C both give 纊, so converting to UTF-8 and back
// cannot restore the original bytes in every case.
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
        {"NEC and IBM kanji", "\x87\x40\xED\x40\xFA\x5C", "①纊纊"},
        // A pair without a character is one mark; a trail byte above ASCII
        // goes with it (it would be read as half-width katakana), one in
        // ASCII is read again.
        {"pair without a character, katakana trail", "\x85\xB1", "\xEF\xBF\xBD"},
        {"pair without a character, ASCII trail", "\x85\x40", "\xEF\xBF\xBD@"},
        {"user-defined area", "\xF0\x40\xF9\xFC!", "\xEF\xBF\xBD\xEF\xBF\xBD!"},
    };
    for (const auto& c : cases) EXPECT_EQ(SjisToUtf8(c.from), c.expected) << c.name;
}

// The lead and trail bytes have to be judged together: lead 88 is good with trail 9F but not with
// 7F, and a pair in range still fails when its row holds no character.
TEST(CodePage, Cp932Pairs) {
    EXPECT_TRUE(IsCp932Pair(0x88, 0x9F)) << "亜";
    EXPECT_TRUE(IsCp932Pair(0x87, 0x40)) << "① of NEC row 13";
    EXPECT_TRUE(IsCp932Pair(0xFC, 0x4B)) << "the last IBM kanji";
    EXPECT_FALSE(IsCp932Pair(0x85, 0x40)) << "an empty row";
    EXPECT_FALSE(IsCp932Pair(0xEB, 0x60)) << "between NEC's and IBM's rows";
    EXPECT_FALSE(IsCp932Pair(0xF0, 0x40)) << "user-defined area";
    EXPECT_FALSE(IsCp932Pair(0x88, 0x7F)) << "0x7F is no trail byte";
}

// The display conversion reads labels as WHATWG does and gives one mark for
// one Japanese character it cannot read; CharsetToUtf8 stays as it was.
TEST(CodePage, CharsetToDisplayUtf8) {
    const std::string mark = "\xEF\xBF\xBD";
    // The complete column is false in just those rows whose display text holds a mark. The broken
    // pairs end in x to show that the mark takes the whole pair, or all three bytes of 8F A1 A1,
    // and nothing after it.
    const struct {
        const char* name;
        const char* charset;
        std::string bytes;
        std::string display;
        bool complete;
    } cases[] = {
        {"ISO-8859-1 is windows-1252", "ISO-8859-1", "\x80 caf\xE9", "€ café", true},
        {"US-ASCII is windows-1252", "us-ascii", "na\xEFve", "naïve", true},
        {"Shift_JIS is CP932", "Shift_JIS", "\x87\x40", "①", true},
        {"Shift_JIS pair without a character", "Shift_JIS", "\x85\xB1x", mark + "x", false},
        {"CP932 user-defined area", "cp932", "\xF8\x9Fx", mark + "x", false},
        {"EUC-JP pair without a character", "EUC-JP", "\xA9\xA1x", mark + "x", false},
        {"EUC-JP three-byte character without one", "EUC-JP", "\x8F\xA1\xA1x", mark + "x", false},
        {"UTF-8", "utf-8", "a\xFF", "a" + mark, false},
        {"GBK", "gb2312", "\xBC\xF2", "简", true},
    };
    for (const auto& c : cases) {
        std::string out;
        // Starts as the opposite of the expected value, so a call that forgets to set it fails the
        // row.
        bool complete = !c.complete;
        ASSERT_TRUE(CharsetToDisplayUtf8(c.charset, c.bytes, out, &complete)) << c.name;
        EXPECT_EQ(out, c.display) << c.name;
        EXPECT_EQ(complete, c.complete) << c.name;
    }
    std::string out = "unchanged";
    // A suffix such as //IGNORE would change how the converter treats bad input, so the label is
    // refused and out keeps its old text.
    EXPECT_FALSE(CharsetToDisplayUtf8("utf-8//IGNORE", "x", out));
    EXPECT_EQ(out, "unchanged");
    // The same byte gives two results by design: here 80 is U+0080, written C2 80, while the
    // display conversion above reads it as the euro sign.
    ASSERT_TRUE(CharsetToUtf8("iso-8859-1", "\x80", out));
    EXPECT_EQ(out, "\xC2\x80") << "the CP932 side's conversion is unchanged";
}

TEST(CodePage, CharsetToSjis) {
    std::string out = "unchanged";
    EXPECT_FALSE(CharsetToSjis("no-such-charset", "x", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(CharsetToSjis("UTF-8//IGNORE", "x", out)) << "converter options are refused";

    // Both kinds of loss end in the same geta: a byte that is invalid in its charset, and a valid
    // character such as é that CP932 does not have.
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

namespace {

// Labels come out in lower case with any "*language" suffix cut off. Some are swapped for a larger
// charset that also covers the original's characters, so that text using the extra ones still
// converts; an unknown label passes through for the converter to refuse.
TEST(CodePage, CharsetLabelsFromMail) {
    const Case cases[] = {
        {"lower case", "UTF-8", "utf-8"},
        {"language removed", "utf-8*ja", "utf-8"},
        {"Outlook's Korean label", "KS_C_5601-1987", "cp949"},
        {"EUC-KR read as its superset", "euc-kr", "cp949"},
        {"GB2312 read as its superset", "gb2312", "gbk"},
        {"EUC-JP with the vendor rows", "EUC-JP", "euc-jp-ms"},
        {"an unknown label stays", "x-unknown", "x-unknown"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemCharsetName(c.from), c.expected) << c.name;
}

// One mark stands for one broken sequence, not for one byte: in E6 97 78 the first two bytes give
// a single mark and the x survives. The UTF-16 rows pass a length because their NUL bytes would
// end a plain literal.
TEST(CodePage, CharsetToUtf8ReplacesEachBrokenSequenceOnce) {
    const struct {
        const char* name;
        const char* charset;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"UTF-8 character cut short", "UTF-8", "\xE6\x97x", "\xEF\xBF\xBDx"},
        {"UTF-8 cut short at the end", "UTF-8", "a\xE6\x97", "a\xEF\xBF\xBD"},
        {"UTF-8 overlong form", "UTF-8", "\xC0\x80x", "\xEF\xBF\xBDx"},
        {"UTF-8 above U+10FFFF", "UTF-8", "\xF4\x90\x80\x80x", "\xEF\xBF\xBDx"},
        {"UTF-16 lone surrogate", "UTF-16BE", std::string("\xD8\x00\x00x", 4), "\xEF\xBF\xBDx"},
        {"UTF-16 cut short", "UTF-16BE", std::string("\x00x\x65", 3), "x\xEF\xBF\xBD"},
        {"Shift_JIS lead byte alone", "Shift_JIS", "\x82 x", "\xEF\xBF\xBD x"},
        {"EUC-JP half-width katakana", "EUC-JP", "\x8E\xB6", "ｶ"},
        {"Korean", "ks_c_5601-1987", "\xC7\xD1", "한"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(CharsetToUtf8(c.charset, c.bytes, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    std::string out = "unchanged";
    EXPECT_FALSE(CharsetToUtf8("no-such-charset", "x", out));
    EXPECT_FALSE(CharsetToUtf8("UTF-8//IGNORE", "x", out));
    EXPECT_EQ(out, "unchanged");
}

// Every invalid row is run through both functions: the check must reject the text and the repair
// must give the expected form. The stray pair 9C AC becomes one mark, while FF FE becomes two.
TEST(CodePage, ValidUtf8) {
    EXPECT_TRUE(IsValidUtf8("日本語 📷 abc"));
    EXPECT_TRUE(IsValidUtf8(""));
    const Case invalid[] = {
        {"stray continuation bytes",
         "a\x9C\xAC"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD"},
        {"lead byte at the end", "ab\xE6", "ab\xEF\xBF\xBD"},
        {"byte that is never UTF-8", "\xFF\xFEz", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
    };
    for (const auto& c : invalid) {
        EXPECT_FALSE(IsValidUtf8(c.from)) << c.name;
        EXPECT_EQ(ValidUtf8(c.from), c.expected) << c.name;
    }
}

// A mailbox with more charsets than the converter cache holds: every one
// still converts, in any order, again and again.
TEST(CodePage, ManyCharsetsConvertEveryTime) {
    std::vector<std::string> charsets = {"KOI8-R",  "KOI8-U",  "KOI8-T",   "MACINTOSH", "MAC-UK",
                                         "GBK",     "GB18030", "BIG5",     "EUC-KR",    "EUC-TW",
                                         "TIS-620", "VISCII",  "PT154",    "RK1048",    "US-ASCII",
                                         "UTF-8",   "UTF-7",   "HP-ROMAN8"};
    // There is no part 12 of ISO 8859, so the list skips it.
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16}) {
        charsets.push_back("ISO-8859-" + std::to_string(n));
    }
    for (int n : {437,  737,  775,  850,  852,  855,  857,  860,  861,  862,  863,  864,  865,
                  866,  869,  874,  922,  932,  936,  949,  950,  1046, 1124, 1125, 1129, 1133,
                  1161, 1162, 1163, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
        charsets.push_back("CP" + std::to_string(n));
    }
    // The lists above give 18 + 15 + 38 = 71 names. Keep the total above this bound when editing
    // them, or the cache may no longer overflow.
    ASSERT_GT(charsets.size(), 64u);
    // Rounds 0 and 2 run forwards and round 1 backwards. Round 1 therefore begins with the names
    // used last and ends with those unused the longest.
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < charsets.size(); ++i) {
            // Back and forth, so that recently used and long unused ones mix.
            const std::string& charset = charsets[round == 1 ? charsets.size() - 1 - i : i];
            std::string out;
            ASSERT_TRUE(CharsetToUtf8(charset, "Spoolix 19", out)) << charset;
            EXPECT_EQ(out, "Spoolix 19") << charset;
        }
        // The CP932 conversion must also survive each round of cache turnover.
        EXPECT_EQ(Utf8ToSjis("件名"), "\x8C\x8F\x96\xBC");
    }
}

}  // namespace
