#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "mailbox/Settings.h"

namespace {

CSettings Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "spoolix");
    CSettings settings;
    ParseOptions(static_cast<int>(args.size()), args.data(), settings);
    return settings;
}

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
        {"non-numeric time-out is 0", {"/T", "abc"}, "", "", "", 10, 0, false},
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

TEST(ParseOptions, AtoIHoldsOutOfRangeValuesAtTheLimits) {
    EXPECT_EQ(AtoI("99999999999999999999"), INT_MAX);
    EXPECT_EQ(AtoI("-99999999999999999999"), INT_MIN);
    EXPECT_EQ(AtoI("-2147483648"), INT_MIN);
    EXPECT_EQ(AtoI("\t\n 12"), 12);
    EXPECT_EQ(AtoI(""), 0);
    EXPECT_EQ(AtoI("-"), 0);
}

TEST(ParseOptions, PasswordValuesAreHiddenInPlace) {
    char prog[] = "spoolix", p1[] = "/P", secret[] = "secret", u[] = "-u", user[] = "taro",
         p2[] = "-pass", other[] = "other", x[] = "/x", word[] = "/p", last[] = "/P";
    char* argv[] = {prog, p1, secret, u, user, p2, other, x, word, last};
    HidePasswordArguments(10, argv);
    EXPECT_EQ(std::string(secret, sizeof secret - 1), std::string(6, '\0'));
    EXPECT_EQ(std::string(other, sizeof other - 1), std::string(5, '\0'));
    EXPECT_STREQ(user, "taro");
    EXPECT_STREQ(word, "/p") << "the value of an unknown switch is not a password";
    EXPECT_STREQ(last, "/P") << "a switch without a value";
}

}  // namespace
