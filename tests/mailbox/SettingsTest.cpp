/*
 * Checks how command line switches become a CSettings: which values are taken, which are refused
 * and what keeps its default. Parse runs an argument list through ParseOptions, and the table
 * compares the resulting fields with the row. The later tests cover the list of refused switches,
 * the limits of AtoI and the overwriting of password values inside argv.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "mailbox/Settings.h"

namespace {

// Puts a program name at index 0, since ParseOptions takes argc and argv in the form main gets
// them.
CSettings Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "spoolix");
    CSettings settings;
    ParseOptions(static_cast<int>(args.size()), args.data(), settings);
    return settings;
}

// A row states all six settings, so a switch that disturbs another setting shows up too.
struct OptionCase {
    const char* name;
    std::vector<const char*> args;
    const char* server;
    const char* user;
    const char* password;
    int bodyLines;
    int timeout;
    bool autoConnect;
};

TEST(ParseOptions, Table) {
    // Switches go in pairs: in "/x word /H srv" the unknown /x takes word, so /H is still read as
    // a switch. autoConnect is expected where both a server and a user that are not empty were
    // given; "/H" with an empty value and "/U u" leave it off.
    const OptionCase cases[] = {
        {"no arguments", {}, "", "", "", 10, 120, false},
        {"H U P",
         {"/H", "pop.example.jp", "/U", "taro", "/P", "secret"},
         "pop.example.jp",
         "taro",
         "secret",
         10,
         120,
         true},
        {"upper case and dash", {"-H", "h", "-U", "u"}, "h", "u", "", 10, 120, true},
        {"lower case slash", {"/h", "h", "/u", "u"}, "h", "u", "", 10, 120, true},
        {"L as last argument is ignored", {"/L"}, "", "", "", 10, 120, false},
        {"unknown switch consumes its value",
         {"/x", "word", "/H", "srv"},
         "srv",
         "",
         "",
         10,
         120,
         false},
        {"value that looks like a switch", {"/H", "/u"}, "/u", "", "", 10, 120, false},
        {"plain word then trailing switch", {"word", "/h"}, "", "", "", 10, 120, false},
        // A time-out below one second is refused: every wait would end at once.
        {"non-numeric time-out is refused", {"/T", "abc"}, "", "", "", 10, 120, false},
        {"time-out 0 is refused, an earlier one stays", {"/T", "30", "/T", "0"}, "", "", "", 10, 30,
         false},
        {"negative body lines kept", {"/L", "-5"}, "", "", "", -5, 120, false},
        {"later switch wins", {"/H", "first", "/H", "second"}, "second", "", "", 10, 120, false},
        {"U and P without H", {"/U", "u", "/P", "p"}, "", "u", "p", 10, 120, false},
        {"only the second character counts",
         {"/host", "h", "-user", "u"},
         "h",
         "u",
         "",
         10,
         120,
         true},
        {"dash alone consumes a value", {"-", "x", "/L", "3"}, "", "", "", 3, 120, false},
        {"atoi reads leading digits", {"/L", "  +42abc", "/T", "7.5"}, "", "", "", 42, 7, false},
        {"empty server value", {"/H", "", "/U", "u"}, "", "u", "", 10, 120, false},
    };
    for (const auto& c : cases) {
        CSettings s = Parse(c.args);
        EXPECT_EQ(s.m_strServer, c.server) << c.name;
        EXPECT_EQ(s.m_strUser, c.user) << c.name;
        EXPECT_EQ(s.m_strPassword, c.password) << c.name;
        EXPECT_EQ(s.m_nBodyLines, c.bodyLines) << c.name;
        EXPECT_EQ(s.m_nTimeout, c.timeout) << c.name;
        EXPECT_EQ(s.m_bAutoConnect, c.autoConnect) << c.name;
    }
}

TEST(ParseOptions, RefusedSwitchesAreNamed) {
    std::vector<const char*> args = {"spoolix", "/T", "0", "/H", "h"};
    CSettings settings;
    const std::vector<std::string> refused =
        ParseOptions(static_cast<int>(args.size()), args.data(), settings);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("\"0\""), std::string::npos);
    EXPECT_EQ(settings.m_nTimeout, 120);
    // The refused /T still uses up its 0, so the /H behind it is read as a switch.
    EXPECT_EQ(settings.m_strServer, "h");
    args = {"spoolix", "/T", "1"};
    EXPECT_TRUE(ParseOptions(3, args.data(), settings).empty());
    EXPECT_EQ(settings.m_nTimeout, 1);
}

TEST(ParseOptions, AtoIHoldsOutOfRangeValuesAtTheLimits) {
    EXPECT_EQ(AtoI("99999999999999999999"), INT_MAX);
    EXPECT_EQ(AtoI("-99999999999999999999"), INT_MIN);
    EXPECT_EQ(AtoI("-2147483648"), INT_MIN);
    EXPECT_EQ(AtoI("\t\n 12"), 12);
    // Text without digits gives 0, which is why "/T abc" is refused just like "/T 0".
    EXPECT_EQ(AtoI(""), 0);
    EXPECT_EQ(AtoI("-"), 0);
}

TEST(ParseOptions, PasswordValuesAreHiddenInPlace) {
    // Writable arrays, because the values are overwritten where they lie. Pairing is as in
    // parsing: /x takes /p as its value, which leaves the last /P with nothing to hide.
    char prog[] = "spoolix", p1[] = "/P", secret[] = "secret", u[] = "-u", user[] = "taro",
         p2[] = "-pass", other[] = "other", p3[] = "/p", option[] = "-reverse", x[] = "/x",
         word[] = "/p", last[] = "/P";
    char* argv[] = {prog, p1, secret, u, user, p2, other, p3, option, x, word, last};
    HidePasswordArguments(12, argv);
    // Compared by explicit length, since the first zero byte would end a C string: all six bytes
    // must be gone.
    EXPECT_EQ(std::string(secret, sizeof secret - 1), std::string(6, '\0'));
    EXPECT_EQ(std::string(other, sizeof other - 1), std::string(5, '\0'));
    EXPECT_EQ(std::string(option, sizeof option - 1), std::string(8, '\0'))
        << "a password that looks like an option is a password";
    EXPECT_STREQ(user, "taro");
    EXPECT_STREQ(word, "/p") << "the value of an unknown switch is not a password";
    EXPECT_STREQ(last, "/P") << "a switch without a value";
}

}  // namespace
