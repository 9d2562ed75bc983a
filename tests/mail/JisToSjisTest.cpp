/*
 * Checks the conversion of ISO-2022-JP and EUC-JP bytes to Shift_JIS at three levels: a single
 * pair, a text with its mode switches, and the variant that also reads half-width katakana. Fixed
 * byte tables spell out the edge cases, random inputs check the length bound and that the
 * different forms agree, and the system's iconv is the reference for the pair arithmetic. The
 * random generators have fixed seeds, so a failing input comes back on the next run.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mail/JisToSjis.h"

namespace {

// The C form, into a buffer of exactly strlen(src) + 1 bytes, so that a
// sanitizer build catches any write past the documented room.
std::string ConvertC(const std::string& src) {
    // The length runs up to the first NUL, as the converter sees it. The fill is not zero, so a
    // missing terminator can't hide behind zeroed memory.
    std::vector<char> dst(std::strlen(src.c_str()) + 1, '\x7F');
    JisToSjis(dst.data(), src.c_str());
    return std::string(dst.data());
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Text starts in single-byte mode; ESC $ B and ESC $ @ switch to pairs, and ESC ( with B, J or H
// switches back. Escapes are recognised only where a new character starts, so an odd byte swallows
// the ESC after it. Other escapes lose just their ESC. An EUC-JP first byte takes the next byte
// with it in either mode, and a first byte with nothing after it is dropped.
TEST(JisToSjis, ConvertsByteVectors) {
    // After its escape the last row reads as 24 22, 24 1B, 28 42, 61 62. The second pair is out of
    // range and copied, and then even "(B" and "ab" are converted, to 84 C0 and E1 82.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii passes through", "Re: hello\r\n", "Re: hello\r\n"},
        {"hiragana a", "\x1B$B\x24\x22\x1B(B", "\x82\xA0"},
        {"kanji row 16", "\x1B$B\x30\x21\x1B(B", "\x88\x9F"},
        {"katakana", "\x1B$B\x25\x22\x1B(B", "\x83\x41"},
        {"first byte from 0x5F", "\x1B$B\x5F\x21\x1B(B", "\xE0\x40"},
        {"last cell", "\x1B$B\x7E\x7E\x1B(B", "\xEF\xFC"},
        {"subject in Japanese", "\x1B$B\x37\x6F\x4C\x3E\x1B(B: test", "\x8C\x8F\x96\xBC: test"},
        {"ESC $ @ is double-byte", "\x1B$@\x24\x22\x1B(B", "\x82\xA0"},
        {"ESC ( J back to single", "\x1B$B\x24\x22\x1B(Jxy", "\x82\xA0xy"},
        {"ESC ( H back to single", "\x1B$B\x24\x22\x1B(Hxy", "\x82\xA0xy"},
        {"ends in double-byte mode", "x\x1B$B\x24\x22", "x\x82\xA0"},
        {"odd byte at the end in double-byte mode", "\x1B$B\x24\x22\x24", "\x82\xA0"},
        {"CR LF in double-byte mode is a pair", "\x1B$B\r\n\x24\x22", "\r\n\x82\xA0"},
        {"EUC-JP pair", "\xA4\xA2", "\x82\xA0"},
        {"EUC-JP pair in double-byte mode", "\x1B$B\xA4\xA2\x1B(B", "\x82\xA0"},
        {"EUC-JP text", "\xB7\xEF\xCC\xBE", "\x8C\x8F\x96\xBC"},
        {"lone high byte before ASCII", "\xB1z", "\xB1z"},
        {"two high bytes are one pair", "\xB1\xB2", "\x89\x51"},
        {"lone high byte before the end is dropped", "ab\xB1", "ab"},
        {"high byte takes an ESC with it", "\xB1\x1B$B\x24\x22", "\xB1\x1B$B\x24\x22"},
        {"0x80-0xA0 and 0xFF pass in single-byte mode", "\x80\xA0\xFF", "\x80\xA0\xFF"},
        {"0xFF pairs in double-byte mode", "\x1B$B\xFF\x24\x1B(B", "\xFF\x24"},
        {"unknown escape loses its ESC", "a\x1B(Ib", "a(Ib"},
        {"ESC $ A loses its ESC", "\x1B$A", "$A"},
        {"unknown escape in double-byte mode pairs", "\x1B$B\x1B$A\x1B(B", "\x82\xBF"},
        {"ESC before other byte", "\x1Bx", "x"},
        {"ESC at the end", "abc\x1B", "abc"},
        {"ESC ( at the end", "abc\x1B(", "abc("},
        {"ESC ( at the end in double-byte mode", "\x1B$B\x24\x22\x1B(", "\x82\xA0"},
        {"odd count pairs last byte with ESC", "\x1B$B\x24\x22\x24\x1B(Bab",
         "\x82\xA0\x24\x1B\x84\xC0\xE1\x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JisToSjis(c.input), c.expected) << c.name;
        EXPECT_EQ(ConvertC(c.input), c.expected) << c.name << " (C form)";
    }
}

TEST(JisToSjis, StringFormEndsAtFirstNul) {
    // The explicit lengths here and below are needed because a literal alone would end at its NUL.
    std::string input("ab\x1B$B\x24\x22", 7);
    input += std::string("\0\x24\x22zz", 5);
    EXPECT_EQ(JisToSjis(input), "ab\x82\xA0");
    // The 0x24 loses its partner to the end of the text, so it is dropped and not paired with the
    // NUL.
    EXPECT_EQ(JisToSjis(std::string("\x1B$B\x24\0\x22", 6)), "") << "pair cut by the NUL";
    EXPECT_EQ(JisToSjis(std::string("\xA4\0\xA2", 3)), "");
}

// Converting a text piece by piece: every piece starts in single-byte mode.
TEST(JisToSjis, EveryPieceStartsInSingleByteMode) {
    // 'A' ESC $ B '0' '!' ESC ( J 'Z'
    const std::string text = "A\x1B$B0!\x1B(JZ";
    const std::string whole = "A\x88\x9FZ";
    const std::string expected[] = {
        whole,           // 0: nothing before
        whole,           // 1: "A" | rest
        "A$B0!Z",        // 2: ESC at the end of piece 1 disappears; "$B" is text
        "A$B0!Z",        // 3: ESC $ cut: "$" kept, piece 2 is single-byte
        "A0!Z",          // 4: piece 2 starts single-byte, "0!" is text
        "A!Z",           // 5: odd byte in double-byte mode dropped
        whole,           // 6: cut between the pair and ESC ( J
        "A\x88\x9F(JZ",  // 7: lone ESC dropped; "(J" text in piece 2
        "A\x88\x9FJZ",   // 8: "(" pairs with the end in double-byte mode
        whole,           // 9: "Z" alone
        whole,           // 10: nothing after
    };
    // Asserted first because the loop indexes expected with each split position, 0 to 10 for the
    // 10 bytes of text.
    ASSERT_EQ(std::size(expected), text.size() + 1);
    for (size_t k = 0; k <= text.size(); ++k) {
        std::string joined = JisToSjis(text.substr(0, k)) + JisToSjis(text.substr(k));
        EXPECT_EQ(joined, expected[k]) << "split at " << k;
    }
}

// 0xA2 0xA4 is itself a valid pair, 22 24 without the top bits, and gives 81 A2. A cut inside a
// pair can thus yield a wrong character with no sign of an error, so text has to be split between
// pairs.
TEST(JisToSjis, SplitEucPairLosesItsFirstByte) {
    const std::string text = "\xA4\xA2\xA4\xA2";
    EXPECT_EQ(JisToSjis(text.substr(0, 1)) + JisToSjis(text.substr(1)), "\x81\xA2")
        << "the first piece drops its lone byte; 0xA2 0xA4 pair, the last 0xA2 is dropped";
    EXPECT_EQ(JisToSjis(text.substr(0, 2)) + JisToSjis(text.substr(2)), "\x82\xA0\x82\xA0");
}

// Inputs made of the bytes that steer the conversion, so that random text
// hits escapes, pairs and cut-short endings often.
std::string RandomInput(std::mt19937& rng) {
    // '$' and 0x24 are the same byte, so it is picked twice as often as most others. The NUL makes
    // some inputs end early.
    static const unsigned char kAlphabet[] = {0x1B, '(',  '$',  'B',  '@',  'J',  'H',  'I',
                                              0x24, 0x22, 0x30, 0x7E, 0x21, 0x7F, 0x20, '\r',
                                              '\n', 0x80, 0xA0, 0xA1, 0xA4, 0xFE, 0xFF, 0x00};
    std::uniform_int_distribution<size_t> length(0, 40);
    std::uniform_int_distribution<size_t> pick(0, std::size(kAlphabet) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<int> coin(0, 3);
    std::string s(length(rng), '\0');
    for (char& c : s) {
        // On average one byte in four is drawn from all 256 values and the others from the
        // alphabet.
        c = static_cast<char>(coin(rng) == 0 ? anyByte(rng) : kAlphabet[pick(rng)]);
    }
    return s;
}

// The C form depends on this bound: it is told no buffer size and gets room for just the source
// length and a terminator.
TEST(JisToSjis, OutputNeverLongerThanInput) {
    std::mt19937 rng(20240601);
    for (int i = 0; i < 50000; ++i) {
        std::string input = RandomInput(rng);
        std::string text = input.substr(0, input.find('\0'));
        std::string out = JisToSjis(input);
        ASSERT_LE(out.size(), text.size()) << testing::PrintToString(input);
        ASSERT_EQ(out.find('\0'), std::string::npos);
        ASSERT_EQ(ConvertC(input), out) << testing::PrintToString(input);
    }
}

// Header text also knows ESC ( I; the rest of its conversion is JisToSjis's.
TEST(JisToSjisWithKatakana, ReadsJisX0201Katakana) {
    // In katakana mode 0x80 is added to the code, so '6', 0x36, becomes 0xB6, while codes above
    // 0x5F are left alone. One expected value is split after \xB1 because the hex escape would
    // otherwise take the "a" as another digit.
    const Case cases[] = {
        {"katakana escape", "\x1B(I6@6E\x1B(B", "\xB6\xC0\xB6\xC5"},
        {"\"(B\" without ESC stays katakana", "\x1B(I%^(B", "\xA5\xDE\xA8\xC2"},
        {"ASCII after the katakana", "\x1B(I1\x1B(Ba",
         "\xB1"
         "a"},
        {"bytes above 0x5F stay", "\x1B(I`z\x1B(B", "`z"},
        {"kanji, then katakana, then ASCII", "\x1B$B4A\x1B(I1\x1B(Bx", "\x8A\xBF\xB1x"},
        {"EUC-JP pair in katakana mode", "\x1B(I\xA4\xA2", "\x82\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(JisToSjisWithKatakana(c.input), c.expected) << c.name;

    std::mt19937 rng(20261220);
    for (int i = 0; i < 20000; ++i) {
        std::string input = RandomInput(rng);
        ASSERT_LE(JisToSjisWithKatakana(input).size(), input.size());
        // The two functions may differ only through ESC ( I, so inputs holding one are checked for
        // length alone.
        if (input.find("\x1B(I") == std::string::npos) {
            ASSERT_EQ(JisToSjisWithKatakana(input), JisToSjis(input))
                << testing::PrintToString(input);
        }
    }
}

struct PairCase {
    const char* name;
    unsigned char j1, j2, s1, s2;
};

// Two JIS rows share one first byte: the odd row gets second bytes from 0x40, the even row from
// 0x9F. For 24 22 the first byte is 0x81 + 3 / 2 = 0x82 and the second, in an even row, 0x22 +
// 0x7E = 0xA0. Odd rows add 0x1F, or 0x20 from 0x60 on to step over 0x7F. From row 0x5F the first
// byte jumps to 0xE0. A pair with either byte outside 0x21 to 0x7E stays unchanged, so EUC-JP
// bytes need their top bits removed beforehand.
TEST(JisPairToSjis, ConvertsInPlace) {
    const PairCase cases[] = {
        {"first cell", 0x21, 0x21, 0x81, 0x40},
        {"odd row, cell below 0x60", 0x21, 0x5F, 0x81, 0x7E},
        {"odd row, cell from 0x60 skips 0x7F", 0x21, 0x60, 0x81, 0x80},
        {"even row", 0x22, 0x21, 0x81, 0x9F},
        {"hiragana", 0x24, 0x22, 0x82, 0xA0},
        {"kanji", 0x30, 0x21, 0x88, 0x9F},
        {"last row below 0x5F", 0x5E, 0x7E, 0x9F, 0xFC},
        {"first row from 0x5F", 0x5F, 0x21, 0xE0, 0x40},
        {"last cell", 0x7E, 0x7E, 0xEF, 0xFC},
        {"first byte too low", 0x20, 0x21, 0x20, 0x21},
        {"first byte too high", 0x7F, 0x21, 0x7F, 0x21},
        {"second byte too low", 0x21, 0x20, 0x21, 0x20},
        {"second byte too high", 0x21, 0x7F, 0x21, 0x7F},
        {"CR LF", '\r', '\n', '\r', '\n'},
        {"EUC bytes unmasked", 0xA4, 0xA2, 0xA4, 0xA2},
    };
    for (const auto& c : cases) {
        unsigned char a = c.j1;
        unsigned char b = c.j2;
        JisPairToSjis(&a, &b);
        EXPECT_EQ(a, c.s1) << c.name;
        EXPECT_EQ(b, c.s2) << c.name;
    }
}

// Every JIS X 0208 character the system converter knows comes out as the
// converter's own Shift_JIS bytes.
TEST(JisPairToSjis, AgreesWithSystemConverter) {
    iconv_t cd = iconv_open("SHIFT_JIS", "ISO-2022-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no ISO-2022-JP converter";
    int compared = 0;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            char in[] = {'\x1B', '$', 'B', static_cast<char>(j1), static_cast<char>(j2),
                         '\x1B', '(', 'B'};
            char out[8];
            char* inPtr = in;
            char* outPtr = out;
            size_t inLeft = sizeof in;
            size_t outLeft = sizeof out;
            // Resets the shift state, since a cell that failed in the round before may have left
            // the converter in double-byte mode.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) continue;
            if (outPtr - out != 2) continue;
            auto a = static_cast<unsigned char>(j1);
            auto b = static_cast<unsigned char>(j2);
            JisPairToSjis(&a, &b);
            ASSERT_EQ(a, static_cast<unsigned char>(out[0])) << std::hex << j1 << " " << j2;
            ASSERT_EQ(b, static_cast<unsigned char>(out[1])) << std::hex << j1 << " " << j2;
            ++compared;
        }
    }
    iconv_close(cd);
    // Without this count the test could pass by skipping every cell. There are 94 * 94 = 8836
    // cells, of which JIS X 0208 fills 6879.
    EXPECT_GT(compared, 6000) << "the converter should know the JIS X 0208 set";
}

}  // namespace
