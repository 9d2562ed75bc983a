// The decision whether a fetched message is still the listed one, without a
// server: the five fields and the content, whether an id or the number
// found the message.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "mailbox/MessageComparison.h"

namespace {

// Splits a header into lines that keep their CR LF, the form CMailHeader is given. A folded line
// becomes an entry of its own, and an empty text gives an empty list. A text that is not empty has
// to end in CR LF, because the result of find() is used without a check for npos.
std::list<std::string> Lines(const std::string& header) {
    std::list<std::string> lines;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find("\r\n", start) + 2;
        lines.push_back(header.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Ends in CR LF, so the cases can append further header lines directly.
const std::string kFive = "Message-ID: <1@x>\r\nSubject: s\r\nFrom: f@x\r\nTo: t@x\r\nDate: d\r\n";

struct ComparisonCase {
    const char* name;
    std::string fetchedHeader;
    // Rewritten status lines change the size too, so their bytes are left out on both sides. In
    // the 24 case, 11 bytes of status lines become 12 + 13 + 10 = 35: 100 - 11 and 124 - 35 both
    // give 89, the same message.
    int sizeDelta;  // fetched size minus the listed one
    std::string fetchedBody;
    CComparison expected;
};

TEST(MessageComparison, FiveFieldsAndContentDecideWhateverFoundTheMessage) {
    using C = CComparison;
    const std::string listedHeader = kFive + "Received: r1\r\nStatus: O\r\n";
    // The row with the other subject also lacks the Received line, yet Changed is expected: a
    // difference in the five fields outranks one in the content.
    const ComparisonCase cases[] = {
        {"unchanged", listedHeader, 0, "first\r\n", C::Same},
        {"subject differs", kFive + "Subject: other\r\n", 0, "first\r\n", C::Changed},
        {"status lines rewritten, size with them",
         kFive + "Received: r1\r\nStatus: RO\r\nX-Status: A\r\nX-UID: 7\r\n", 24, "first\r\n",
         C::Same},
        {"status line gone", kFive + "Received: r1\r\n", -11, "first\r\n", C::Same},
        {"folded status line", kFive + "Received: r1\r\nstatus: RO\r\n\tmore\r\n", 8, "first\r\n",
         C::Same},
        // A listed id given to a look-alike (ids made from the header, a
        // file name used again) is told apart by its content.
        {"another header line: a twin", kFive + "Received: r2\r\nStatus: O\r\n", 0, "first\r\n",
         C::ContentDiffers},
        {"another size", listedHeader, 5, "first\r\n", C::ContentDiffers},
        {"another first body line", listedHeader, 0, "other\r\n", C::ContentDiffers},
        {"no body now", listedHeader, 0, "", C::ContentDiffers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The numbers 3 and 2 differ and the fetched body lacks the second line. Neither may
        // count, as messages move up in the mailbox and only the first body line is compared.
        CMailHeader listed(3, 100, Lines(listedHeader), "first\r\nsecond\r\n");
        CMailHeader fetched(2, 100 + c.sizeDelta, Lines(c.fetchedHeader), c.fetchedBody);
        EXPECT_EQ(CompareWithListed(listed, fetched), c.expected);
    }
}

// Header-less messages: every five fields empty, so only the content tells.
TEST(MessageComparison, HeaderlessMessagesAreToldApartByTheirContent) {
    CMailHeader listed(1, 40, Lines("Received: r\r\n"), "alert 1\r\n");
    CMailHeader same(1, 40, Lines("Received: r\r\n"), "alert 1\r\n");
    CMailHeader other(1, 40, Lines("Received: r\r\n"), "alert 2\r\n");
    EXPECT_EQ(CompareWithListed(listed, same), CComparison::Same);
    EXPECT_EQ(CompareWithListed(listed, other), CComparison::ContentDiffers);
    // Two missing bodies count as equal.
    CMailHeader bare(1, 15, Lines("Received: r\r\n"), "");
    EXPECT_EQ(CompareWithListed(bare, bare), CComparison::Same);
}

TEST(MessageComparison, TwoListingsOfTheSameMessage) {
    const std::string header = kFive + "Received: r1\r\n";
    CMailHeader listed(3, 100, Lines(header), "first\r\n");
    struct Case {
        const char* name;
        CMailHeader other;
        bool same;
    };
    // The added status line is 12 bytes long, so 112 still matches 100, while 101 without such a
    // line does not.
    const Case cases[] = {
        {"the same", CMailHeader(5, 100 + 12, Lines(header + "Status: RO\r\n"), "first\r\n"), true},
        {"a look-alike: same five fields, another body", CMailHeader(3, 100, Lines(header), "x\r\n"),
         false},
        {"another size", CMailHeader(3, 101, Lines(header), "first\r\n"), false},
        {"another header line", CMailHeader(3, 100, Lines(kFive + "Received: r2\r\n"), "first\r\n"),
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsSameListedMessage(listed, c.other), c.same) << c.name;
}

TEST(MessageComparison, StatusLinesAndFirstBodyLine) {
    EXPECT_TRUE(IsStatusHeaderName("Status"));
    EXPECT_TRUE(IsStatusHeaderName("x-keywords"));
    EXPECT_FALSE(IsStatusHeaderName("X-Statuses"));
    EXPECT_FALSE(IsStatusHeaderName("Subject"));
    // The folded rest of a status line goes with it; a continuation of another line, as in the
    // next check, stays.
    EXPECT_EQ(HeaderWithoutStatusLines("A: 1\r\nStatus: RO\r\n more\r\nB: 2\r\nX-UID: 3\r\n"),
              "A: 1\r\nB: 2\r\n");
    EXPECT_EQ(HeaderWithoutStatusLines("A: 1\r\n continued\r\n"), "A: 1\r\n continued\r\n");
    EXPECT_EQ(FirstBodyLine("one\r\ntwo\r\n"), "one\r\n");
    EXPECT_EQ(FirstBodyLine("no line end"), "no line end");
    EXPECT_EQ(FirstBodyLine(""), "");
}

}  // namespace
