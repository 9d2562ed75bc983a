/*
 * Pins down, byte for byte, how mail header values become Shift_JIS text. Encoded words and raw
 * ISO-2022-JP are decoded, converted and cut to a limit, and a decoded From value is then
 * rearranged into name and address. The Base64, quoted-printable, JIS and cutting helpers are
 * tested on their own as well as through DecodeHeaderText. FormatSender expects text that is
 * already decoded, so DecodeHeaderText has to run before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "mail/HeaderText.h"

namespace {

// Both strings are built from literals without a length, which end at the first NUL. A row
// therefore can't hold a NUL itself; the NUL rows spell it as =00 or in Base64.
struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Shift_JIS forms of the Japanese texts used below.
const std::string kTesuto = "\x83\x65\x83\x58\x83\x67";           // テスト
const std::string kKenmei = "\x8C\x8F\x96\xBC";                   // 件名
const std::string kNihongo = "\x93\xFA\x96\x7B\x8C\xEA";          // 日本語
const std::string kNoMeeru = "\x82\xCC\x83\x81\x81\x5B\x83\x8B";  // のメール
const std::string kYamada = "\x8E\x52\x93\x63";                   // 山田
// The geta mark 〓, expected in place of a character that has no CP932 form. One mark stands for
// the whole character, so the four UTF-8 bytes of the emoji row give two bytes.
const std::string kGeta = "\x81\xAC";

// White space between two encoded words vanishes, folded or not, while other text around them is
// kept. Charset names match in either case, and an unknown or empty charset falls back to the JIS
// conversion. Input that doesn't form a word comes back as it stood, but a word that only lacks
// its closing mark is still decoded.
TEST(DecodeHeaderText, ValuesFromMailers) {
    // The first Base64 word decodes to 1B 24 42 25 46 25 39 25 48 1B 28 42: ESC $ B, three pairs,
    // ESC ( B. The pair 25 46 becomes 83 65. In the NUL row the word stops at =00, yet the text
    // after its closing mark is kept. In the last row 0xE9 is a high byte without a partner, so it
    // is dropped.
    const Case cases[] = {
        {"plain ASCII", "Meeting at 10:00", "Meeting at 10:00"},
        {"empty", "", ""},
        {"raw ISO-2022-JP", "\x1B$B\x37\x6F\x4C\x3E\x1B(B", kKenmei},
        {"ISO-2022-JP B word", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", kTesuto},
        {"text around a word stays", "Re: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= (2)",
         "Re: " + kTesuto + " (2)"},
        {"two words with a space read as one",
         "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= =?ISO-2022-JP?B?GyRCJE4lYSE8JWsbKEI=?=",
         kNihongo + kNoMeeru},
        {"two words across a fold read as one",
         "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n\t=?ISO-2022-JP?B?GyRCJE4lYSE8JWsbKEI=?=",
         kNihongo + kNoMeeru},
        {"text between words stays",
         "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= and =?ISO-2022-JP?B?GyRCJE4lYSE8JWsbKEI=?=",
         kNihongo + " and " + kNoMeeru},
        {"lower-case charset and b", "=?iso-2022-jp?b?GyRCN29MPhsoQg==?=", kKenmei},
        {"mixed-case charset", "=?Iso-2022-Jp?B?GyRCN29MPhsoQg==?=", kKenmei},
        {"ISO-2022-JP-2 goes through the JIS conversion",
         "=?ISO-2022-JP-2?B?GyRCN29MPhsoQg==?=", kKenmei},
        {"UTF-8 B word", "=?UTF-8?B?5pel5pys6Kqe?=", kNihongo},
        {"UTF-8 Q word",
         "=?utf-8?Q?=E6=97=A5=E6=9C=AC=E8=AA=9E=E3=81=AE=E3=83=A1=E3=83=BC=E3=83=AB?=",
         kNihongo + kNoMeeru},
        {"UTF-8 with language suffix", "=?utf-8*ja?B?5pel5pys6Kqe?=", kNihongo},
        {"UTF-8 character without CP932 form", "=?UTF-8?B?8J+YgA==?= ok", kGeta + " ok"},
        {"Latin-1 Q with underscores",
         "=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=", "Keld J" + kGeta + "rn Simonsen"},
        {"Latin-1 letter with a CP932 form", "=?iso-8859-1?q?5_=D7_3?=", "5 \x81\x7E 3"},
        {"KOI8-R", "=?KOI8-R?B?8NLJ18XU?=", "\x84\x50\x84\x82\x84\x79\x84\x72\x84\x75\x84\x84"},
        {"Q escape for underscore stays underscore", "=?US-ASCII?Q?a=5Fb_c?=", "a_b c"},
        {"x-sjis keeps the bytes", "=?x-sjis?B?ie+LY4LMgqiSbYLngrk=?=",
         "\x89\xEF\x8B\x63\x82\xCC\x82\xA8\x92\x6D\x82\xE7\x82\xB9"},
        {"Shift_JIS keeps the bytes", "=?Shift_JIS?B?ie+LY4LMgqiSbYLngrk=?=",
         "\x89\xEF\x8B\x63\x82\xCC\x82\xA8\x92\x6D\x82\xE7\x82\xB9"},
        {"windows-31j keeps the bytes", "=?windows-31j?Q?=8C=8F=96=BC?=", kKenmei},
        {"EUC-JP", "=?EUC-JP?B?t+/Mvg==?=", kKenmei},
        {"unknown charset goes through the JIS conversion",
         "=?x-unknown?B?GyRCN29MPhsoQg==?=", kKenmei},
        {"empty charset goes through the JIS conversion", "=??B?GyRCN29MPhsoQg==?=", kKenmei},
        {"no closing ?= takes the rest", "Re: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC", "Re: " + kTesuto},
        {"=? without any ? is text", "Price =?  50% off", "Price =?  50% off"},
        {"=? without ? and a Q letter is text", "x =?Q_a=41", "x =?Q_a=41"},
        {"=? at the very end is text", "abc =?", "abc =?"},
        {"unknown encoding letter is text", "=?us-ascii?X?a=41?=", "=?us-ascii?X?a=41?="},
        {"NUL ends a decoded word", "=?us-ascii?Q?ab=00cd?=!", "ab!"},
        {"Latin-1 byte through the JIS conversion is dropped at the end",
         "=?x-unknown?Q?caf=E9?=", "caf"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeHeaderText(c.input), c.expected) << c.name;
}

// Each converted piece holds at most 256 bytes of Shift_JIS text, cut where
// a character ends.
TEST(DecodeHeaderText, LongPiecesAreCutOnCharacterBoundaries) {
    std::string ascii(300, 'a');
    EXPECT_EQ(DecodeHeaderText(ascii), std::string(256, 'a'));

    // "x" and 150 kanji: 301 bytes of Shift_JIS; 256 would split the 128th kanji.
    std::string jis = "x\x1B$B";
    // These two characters are 0x30 0x21, the JIS pair that converts to 0x88 0x9F.
    for (int i = 0; i < 150; ++i) jis += "0!";  // 亜
    jis += "\x1B(B";
    std::string expected = "x";
    // 1 + 127 * 2 = 255 bytes. The 128th pair would need bytes 256 and 257, so the result stops
    // one byte short of the limit.
    for (int i = 0; i < 127; ++i) expected += "\x88\x9F";
    EXPECT_EQ(DecodeHeaderText(jis), expected) << "raw ISO-2022-JP";

    std::string utf8Word = "=?UTF-8?Q?x";
    // Each kanji is three UTF-8 bytes. Cutting the UTF-8 at 256 bytes would leave 85 kanji, not
    // 127, so the limit has to apply after the conversion to Shift_JIS.
    for (int i = 0; i < 150; ++i) utf8Word += "=E4=BA=9C";  // 亜
    utf8Word += "?=";
    EXPECT_EQ(DecodeHeaderText(utf8Word), expected) << "UTF-8 word";

    std::string sjisWord = "=?shift_jis?Q?x";
    for (int i = 0; i < 150; ++i) sjisWord += "=88=9F";
    sjisWord += "?=";
    EXPECT_EQ(DecodeHeaderText(sjisWord), expected) << "Shift_JIS word";

    // The limit is per piece: the text before a word and the word itself.
    EXPECT_EQ(DecodeHeaderText(ascii + utf8Word), std::string(256, 'a') + expected);
}

TEST(JisToSjisString, CutsAt256Bytes) {
    EXPECT_EQ(JisToSjisString(std::string(300, 'z')), std::string(256, 'z'));
    std::string kanji;
    for (int i = 0; i < 200; ++i) kanji += "\xA4\xA2";  // EUC-JP あ
    EXPECT_EQ(JisToSjisString(kanji).size(), 256u);
    EXPECT_EQ(JisToSjisString("\x1B$B\x24\x22\x1B(B"), "\x82\xA0");
}

// The result is the longest length up to the limit at which a character ends. In "a" and two
// pairs, characters end at 1, 3 and 5, so a limit of 4 gives 3. A lead byte forms a pair only with
// a valid second byte, which 0x20 and 0x7F are not.
TEST(SjisCutLength, NeverEndsInsideACharacter) {
    const struct {
        const char* name;
        std::string text;
        size_t limit;
        size_t expected;
    } cases[] = {
        {"short text", "abc", 2, 2},
        {"fits", "abc", 3, 3},
        {"cut after a pair", "a\x82\xA0\x82\xA0", 3, 3},
        {"cut would split a pair", "a\x82\xA0\x82\xA0", 4, 3},
        {"lead byte 0xE0-0xFC", "\xE0\x40\xFC\xFC", 3, 2},
        {"half-width katakana are single bytes", "\xB1\xB2\xB3", 2, 2},
        {"lead byte with an invalid trail is one byte", "\x82\x20\x82\x20", 1, 1},
        {"lead byte before 0x7F is one byte", "\x82\x7Fz", 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SjisCutLength(c.text, c.limit), c.expected) << c.name;
    }
}

// Four characters give three bytes; a last group of three gives two, and one of two gives one. A
// space is not skipped but takes part with all six bits set: "Q UJ" is 16, 63, 20, 9, which packs
// to 43 F5 09.
TEST(DecodeBase64, Groups) {
    const Case cases[] = {
        {"three bytes", "QUJD", "ABC"},
        {"padded to two", "QUI=", "AB"},
        {"padded to one", "QQ==", "A"},
        {"short final group of three", "QUJDQUI", "ABCAB"},
        {"short final group of two", "QUJDQQ", "ABCA"},
        {"single final byte gives nothing", "QUJDQ", "ABC"},
        {"pad in the first pair stops", "=QUJ", ""},
        {"pad stops the rest", "QQ==QUJD", "A"},
        {"plus and slash", "+/+/", "\xFB\xFF\xBF"},
        {"space counts as 0xFF", "Q UJ", "C\xF5\x09"},
        {"NUL ends the result", "QUFBAEFB", "AAA"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.input), c.expected) << c.name;

    std::string long300;
    // The decoded bytes come in threes and 85 groups make 255, so the cut at 256 falls after the
    // first byte of the 86th group.
    for (int i = 0; i < 100; ++i) long300 += "eHh4";  // "xxx"
    EXPECT_EQ(DecodeBase64(long300), std::string(256, 'x'));
}

// An = is an escape only when two hex digits follow; otherwise it is copied and reading goes on
// with the next byte. Since a bare underscore means a space, a real one has to arrive as =5F.
TEST(DecodeQuotedPrintable, Escapes) {
    const Case cases[] = {
        {"hex escape", "=41", "A"},
        {"lower-case hex", "=e9", "\xE9"},
        {"underscore is a space", "a_b", "a b"},
        {"escaped underscore", "=5F", "_"},
        {"one hex digit then a letter", "=4Z", "=4Z"},
        {"no hex digit", "=Zx", "=Zx"},
        {"= at the end", "ab=", "ab="},
        {"= and one digit at the end", "ab=4", "ab=4"},
        {"high byte is no hex digit", "=\xE9z", "=\xE9z"},
        {"=00 ends the result", "ab=00cd", "ab"},
        {"other bytes copied", "caf\xE9 ?", "caf\xE9 ?"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.input), c.expected) << c.name;

    EXPECT_EQ(DecodeQuotedPrintable(std::string(300, 'q')), std::string(256, 'q'));
    EXPECT_EQ(DecodeQuotedPrintable(std::string(100, '_') + std::string(100, 'x') + "=4Z=4Z"),
              std::string(100, ' ') + std::string(100, 'x') + "=4Z=4Z");
}

// A name, whether before the angle brackets or in parentheses, goes first, with two spaces before
// the bracketed address. Text on both sides of the address joins with its own spaces, so "Taro "
// and " Yamada" end up two spaces apart. Empty or blank parentheses leave the address alone.
TEST(FormatSender, Forms) {
    const Case cases[] = {
        {"name and address", "Taro Yamada <taro@example.jp>", "Taro Yamada  <taro@example.jp>"},
        {"quoted name", "\"Taro Yamada\" <taro@example.jp>", "\"Taro Yamada\"  <taro@example.jp>"},
        {"address and name in parentheses", "taro@example.jp (Taro Yamada)",
         "Taro Yamada  <taro@example.jp>"},
        {"angle-bracketed address alone", "<taro@example.jp>", "<taro@example.jp>"},
        {"bare address", "taro@example.jp", "taro@example.jp"},
        {"leading white space removed", " \t taro@example.jp", "taro@example.jp"},
        {"leading white space before a name", "  Taro <taro@example.jp>",
         "Taro  <taro@example.jp>"},
        {"angle brackets and parentheses", "<taro@example.jp> (Taro)", "Taro  <<taro@example.jp>>"},
        {"no closing angle bracket", "Taro <taro@example.jp", "Taro taro@example.jp  <>"},
        {"text after the address joins the name", "Taro <taro@example.jp> Yamada",
         "Taro  Yamada  <taro@example.jp>"},
        {"empty name before the address", " <taro@example.jp>", "taro@example.jp"},
        {"empty parentheses", "taro@example.jp ()", "taro@example.jp"},
        {"blank parentheses", "taro@example.jp (  )", "taro@example.jp"},
        {"nothing at all", "", ""},
        {"Japanese name", kYamada + " <yamada@example.jp>", kYamada + "  <yamada@example.jp>"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSender(c.input), c.expected) << c.name;
}

TEST(FormatSender, DecodedFromValue) {
    EXPECT_EQ(
        FormatSender(DecodeHeaderText("=?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>")),
        kYamada + "  <yamada@example.jp>");
    // Here the encoded word touches both parentheses, so it must be recognised without white space
    // around it.
    EXPECT_EQ(FormatSender(DecodeHeaderText("yamada@example.jp (=?UTF-8?B?5bGx55Sw?=)")),
              kYamada + "  <yamada@example.jp>");
}

}  // namespace
