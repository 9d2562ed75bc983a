// Columns on a terminal, and the progress line.
#include <gtest/gtest.h>

#include <clocale>

#include "cli/ColumnFit.h"
#include "cli/ProgressBar.h"

namespace {

class Columns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    }
};

TEST_F(Columns, WideCharactersTakeTwoColumnsAndCutsEndInAnEllipsis) {
    const struct {
        const char* text;
        int width;
        const char* fitted;
    } cases[] = {
        {"abc", 5, "abc  "},
        {"abcdef", 5, "abcd…"},
        {"日本語", 6, "日本語"},
        {"日本語です", 6, "日本… "},  // a wide character does not fit before the ellipsis
        {"日本語です", 5, "日本…"},
        {"日本語です", 4, "日… "},  // filled to the width
        {"🎉🎉🎉", 4, "🎉… "},
        {"e\xcc\x81t\xc3\xa9", 4, "e\xcc\x81t\xc3\xa9 "},  // a combining mark takes none
        {"ｶﾀｶﾅ", 4, "ｶﾀｶﾅ"},                               // half-width katakana: one column each
        {"x", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitColumns(c.text, c.width), c.fitted) << c.text << " in " << c.width;
    EXPECT_EQ(FitColumns("日本語です", 6, false), "日本…");
    EXPECT_EQ(FitColumns("日本語", 6, false), "日本語");
    EXPECT_EQ(FitColumns("ab", 6, false), "ab");
    EXPECT_EQ(DisplayWidth("日本 ab 🎉"), 10);
}

TEST(ProgressLine, BarCountRateAndTimeLeft) {
    // Total not known yet: an empty bar and the count.
    EXPECT_EQ(CProgressBar::Line(0, 0, 0, 40), "[" + std::string(35, '.') + "] 0");
    // No rate in the first moments.
    EXPECT_EQ(CProgressBar::Line(250, 1000, 0.1, 40),
              "[" + std::string(7, '#') + std::string(21, '.') + "] 250/1000");
    EXPECT_EQ(CProgressBar::Line(500, 1000, 5, 60),
              "[" + std::string(15, '#') + std::string(15, '.') + "] 500/1000  100/s  0:05 left");
    EXPECT_NE(CProgressBar::Line(1, 10000, 1, 200).find("] 1/10000  1/s  2:46:39 left"),
              std::string::npos);
    // The bar is at most 40 wide, and the line never as wide as the terminal.
    EXPECT_EQ(CProgressBar::Line(0, 10, 0, 200).find(']'), 41u);
    EXPECT_LT(DisplayWidth(CProgressBar::Line(250, 1000, 5, 12)), 12);
    EXPECT_EQ(CProgressBar::Line(2000, 1000, 5, 40).find('.'), std::string::npos);
}

TEST(ProgressLine, RedrawnAtMostEvery100Milliseconds) {
    std::vector<std::string> drawn;
    CProgressBar bar([&](const std::string& text) { drawn.push_back(text); }, [] { return 60; });
    const auto t0 = CProgressBar::Clock::now();
    bar.Update(1, 100, t0);
    bar.Update(2, 100, t0 + std::chrono::milliseconds(50));
    bar.Update(3, 100, t0 + std::chrono::milliseconds(99));
    EXPECT_EQ(drawn.size(), 1u);
    bar.Update(4, 100, t0 + std::chrono::milliseconds(100));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NE(drawn[1].find(" 4/100"), std::string::npos);
    bar.Update(5, 100, t0 + std::chrono::milliseconds(120));
    bar.Redraw(t0 + std::chrono::milliseconds(130));  // what was held back
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_NE(drawn[2].find(" 5/100"), std::string::npos);
    bar.Clear();
    EXPECT_EQ(drawn.back(), "\r\x1b[K");
}

}  // namespace
