/*
 * Checks that SenderAddress finds the bare address in a From value in its various forms, returns
 * it in lower case, and gives an empty string when there is none.
 */
#include <gtest/gtest.h>

#include "mail/MailAddress.h"

namespace {

struct AddressCase {
    const char* from;
    const char* address;
};

TEST(SenderAddress, TakesTheAddressOfEveryFromForm) {
    // Addresses inside quotes or parentheses belong to the name or a comment and must not be
    // taken. Parentheses nest, and an escaped quote doesn't close a quoted name.
    const AddressCase cases[] = {
        {"Taro <taro@example.jp>", "taro@example.jp"},
        {"=?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?= <Taro@Example.JP>", "taro@example.jp"},
        {"taro@example.jp (Yamada Taro)", "taro@example.jp"},
        {"  taro@example.jp  ", "taro@example.jp"},
        {"<taro@example.jp>", "taro@example.jp"},
        {"\"Sales <sales@other.example>\" <taro@example.jp>", "taro@example.jp"},
        {"Taro (work <x@y>) <taro@example.jp>", "taro@example.jp"},
        {"taro@example.jp (nested (comment) here)", "taro@example.jp"},
        {"\"a \\\" quote\" <taro@example.jp>", "taro@example.jp"},
        {"", ""},
        {"(only a comment)", ""},
    };
    for (const AddressCase& c : cases) EXPECT_EQ(SenderAddress(c.from), c.address) << c.from;
}

}  // namespace
