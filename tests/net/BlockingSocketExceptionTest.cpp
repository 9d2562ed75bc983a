/*
 * Checks the text a CBlockingSocketException composes: the operation, " error", and " #" with the
 * number when that is not 0. The table passes through two cuts, one that shortens the operation so
 * that the whole stays within 199 bytes, and one that fits the result into the caller's buffer.
 * The remaining tests compare the other ways to reach the same text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/BlockingSocketException.h"

namespace {

// count times "\x82\xA0" (HIRAGANA LETTER A in CP932).
std::string Sjis(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "\x82\xA0";
    return text;
}

// max is the size of the output buffer with its terminating zero, so at most max - 1 bytes of text
// come out.
struct MessageCase {
    const char* name;
    std::string text;
    int error;
    unsigned max;
    std::string expected;
};

TEST(BlockingSocketException, GetErrorMessageComposesAndCuts) {
    const std::string long300(300, 'x');
    // The ending is kept and the operation gives way: 193 + 6 bytes for " error", or 188 + 11 for
    // " error #104", make 199. Sjis(100) is 200 bytes, but 193 would split a character, so 96
    // characters (192 bytes) stay; with an x in front the same 96 end exactly at 193.
    const MessageCase cases[] = {
        {"no error number", "Send timeout", 0, 1024, "Send timeout error"},
        {"error number", "Send timeout", 104, 1024, "Send timeout error #104"},
        {"negative error number", "Connect", -3, 1024, "Connect error #-3"},
        {"POP3 text with line break", "CPop3::Stat()\n -ERR no\r\n", 0, 1024,
         "CPop3::Stat()\n -ERR no\r\n error"},
        {"empty text", "", 0, 1024, " error"},
        {"300 bytes keep the ending whole", long300, 0, 1024, std::string(193, 'x') + " error"},
        {"300 bytes with a number", long300, 104, 1024, std::string(188, 'x') + " error #104"},
        {"exactly fits the work area", std::string(193, 'y'), 0, 1024,
         std::string(193, 'y') + " error"},
        {"text stops at a zero byte", std::string("Recv\0junk", 9), 0, 1024, "Recv error"},
        {"out cut to max - 1", "Receive timeout", 0, 8, "Receive"},
        {"max 1 gives an empty text", "Receive timeout", 0, 1, ""},
        {"cut inside the number", "Send", 104, 10, "Send erro"},
        // CP932: a cut never leaves the lead byte of a character alone.
        {"double-byte text cut before a character", Sjis(100), 0, 1024, Sjis(96) + " error"},
        {"double-byte text that ends on the boundary", "x" + Sjis(100), 0, 1024,
         "x" + Sjis(96) + " error"},
        {"out cut before a character", Sjis(3), 0, 4, Sjis(1)},
        {"out cut on the boundary", Sjis(3), 0, 5, Sjis(2)},
        {"half-width kana are single bytes", std::string(200, '\xB1'), 0, 1024,
         std::string(193, '\xB1') + " error"},
    };
    for (const MessageCase& c : cases) {
        CBlockingSocketException e(c.text, c.error);
        char out[1024];
        // Filled with a visible character, so that a missing terminating zero would show in the
        // comparison.
        std::memset(out, '@', sizeof out);
        unsigned help = 77;
        EXPECT_TRUE(e.GetErrorMessage(out, c.max, &help)) << c.name;
        EXPECT_EQ(std::string(out), c.expected) << c.name;
        EXPECT_EQ(help, 77u) << c.name << ": helpContext is not touched";
        EXPECT_LE(std::strlen(out), 199u) << c.name;
    }
}

// With no room even for the terminating zero the buffer must stay as it is, yet the call still
// returns true.
TEST(BlockingSocketException, MaxZeroWritesNothing) {
    CBlockingSocketException e("Close", 9);
    char out[4] = {'a', 'b', 'c', '\0'};
    EXPECT_TRUE(e.GetErrorMessage(out, 0));
    EXPECT_STREQ(out, "abc");
}

TEST(BlockingSocketException, StringFormAndWhatGiveTheComposedText) {
    CBlockingSocketException e("Connect", 111);
    EXPECT_EQ(e.GetErrorMessage(), "Connect error #111");
    EXPECT_STREQ(e.what(), "Connect error #111");
    EXPECT_EQ(e.m_strOperation, "Connect");
    EXPECT_EQ(e.m_nSocketError, 111);
    EXPECT_EQ(CBlockingSocketException("ReadHeaderLine").m_nSocketError, 0);
}

// Caught by reference, so what() is the override of the thrown type and the object is not sliced.
TEST(BlockingSocketException, CaughtByReferenceAsStdException) {
    try {
        throw CBlockingSocketException("Receive timeout");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Receive timeout error");
    }
}

}  // namespace
