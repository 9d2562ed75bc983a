/*
 * Checks how CMailHeader turns a list of raw header lines into fields, and when two such records
 * count as the same message. Lines adds the CR LF that a header line ends with, Make builds a
 * record from those lines, and the tests then compare its public members. Tables of cases cover
 * the parsing rules, with the row's name printed on failure. The last part keeps one listed record
 * in a fixture and compares it with variants in which a line, the size or the body differs.
 */
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "mail/HeaderText.h"
#include "mail/MailHeader.h"

namespace {

// Header lines as Top delivers them: each with its CR LF.
std::list<std::string> Lines(std::initializer_list<const char*> lines) {
    std::list<std::string> out;
    for (const char* line : lines) out.push_back(std::string(line) + "\r\n");
    return out;
}

// Number, size and body are fixed here because the tests that use this helper look at parsed
// header fields alone.
CMailHeader Make(std::initializer_list<const char*> lines) {
    return CMailHeader(1, 100, Lines(lines), "");
}

// The continuation line "\tby b" must come back in m_strHeader with its own CR LF and TAB: the raw
// header is the given lines put end to end, including those that fill no field, such as X-Other.
TEST(CMailHeader, KeepsNumberSizeBodyAndRawHeader) {
    auto lines = Lines({"Received: from a", "\tby b", "Subject: hi", "X-Other: 1"});
    CMailHeader mail(7, 12345, lines, "line 1\r\nline 2\r\n");
    EXPECT_EQ(mail.m_nNumber, 7);
    EXPECT_EQ(mail.m_nSize, 12345);
    EXPECT_EQ(mail.m_strBody, "line 1\r\nline 2\r\n");
    EXPECT_EQ(mail.m_strHeader, "Received: from a\r\n\tby b\r\nSubject: hi\r\nX-Other: 1\r\n");
    EXPECT_FALSE(mail.m_bRead);
    EXPECT_FALSE(mail.m_bDelete);
}

TEST(CMailHeader, EmptyList) {
    CMailHeader mail(1, 0, {}, "");
    EXPECT_EQ(mail.m_strHeader, "");
    // The five fields are joined so that one comparison shows that they are all empty; a failure
    // prints the joined text, not which field held it.
    EXPECT_EQ(
        mail.m_strSubject + mail.m_strFrom + mail.m_strTo + mail.m_strDate + mail.m_strMessageId,
        "");
    EXPECT_FALSE(mail.m_bRead);
}

TEST(CMailHeader, TakesTheFiveHeaders) {
    auto mail = Make({"Return-Path: <x@example.jp>", "Date: Mon, 3 Jun 2024 09:00:00 +0900",
                      "From: Taro <taro@example.jp>", "To: hanako@example.jp",
                      "Subject: =?ISO-2022-JP?B?GyRCN29MPhsoQg==?=", "Message-ID: <1@example.jp>",
                      "X-Mailer: test"});
    EXPECT_EQ(mail.m_strDate, "Mon, 3 Jun 2024 09:00:00 +0900");
    EXPECT_EQ(mail.m_strFrom, "Taro <taro@example.jp>");
    EXPECT_EQ(mail.m_strTo, "hanako@example.jp");
    EXPECT_EQ(mail.m_strSubject, "=?ISO-2022-JP?B?GyRCN29MPhsoQg==?=") << "kept as received";
    EXPECT_EQ(mail.m_strMessageId, "<1@example.jp>");
}

// The initializer_list refers to an array it does not own. Rows written in place in a local table
// keep that array alive as long as the table; a row copied out of the table and kept longer would
// point to a dead array.
struct SubjectCase {
    const char* name;
    std::initializer_list<const char*> lines;
    const char* subject;
};

// Lines are joined first and the ends trimmed afterwards. "Subject:" followed by " continued"
// gives "continued", while "Japanese", "  mail" and "\tsubject" keep the white space at each fold.
// A later occurrence replaces an earlier one unless its value is blank, and a continuation belongs
// to the header line directly before it, so " b" after X-Long leaves the subject at "s".
TEST(CMailHeader, HeaderLineRules) {
    const SubjectCase cases[] = {
        {"last occurrence wins", {"Subject: first", "Subject: second"}, "second"},
        {"lower-case name", {"subject: lower"}, "lower"},
        {"upper-case name", {"SUBJECT: upper"}, "upper"},
        {"no space after the colon", {"Subject:x"}, "x"},
        {"several spaces and a TAB after the colon", {"Subject: \t  spaced"}, "spaced"},
        {"trailing white space removed", {"Subject: text \t "}, "text"},
        {"inner white space kept", {"Subject: a  b"}, "a  b"},
        {"empty value keeps the earlier one", {"Subject: first", "Subject: "}, "first"},
        {"blank value keeps the earlier one", {"Subject: first", "Subject:  \t"}, "first"},
        {"empty value alone", {"Subject:"}, ""},
        {"other header ending in the name", {"X-Subject: no"}, ""},
        {"name must start the line", {" Subject: no"}, ""},
        {"no colon", {"Subject no"}, ""},
        {"white space before the colon", {"Subject : no"}, ""},
        {"folded value is joined",
         {"Subject: Japanese", "  mail", "\tsubject"},
         "Japanese  mail\tsubject"},
        {"empty first line takes the continuation", {"Subject:", " continued"}, "continued"},
        {"continuation of another header adds nothing", {"Subject: s", "X-Long: a", " b"}, "s"},
        {"continuation before any header adds nothing", {" stray", "Subject: s"}, "s"},
        {"blank continuation line", {"Subject: s", "   "}, "s"},
        {"later folded occurrence wins", {"Subject: a", "Subject: b", " c"}, "b c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Make(c.lines).m_strSubject, c.subject) << c.name;
    }
}

TEST(CMailHeader, FieldNamesAndFolding) {
    auto mail = Make({"X-From: a@example.jp", "Message-Id: <a@x>", "to: b@example.jp",
                      "DATE: today", "FROM: c@example.jp", "From: Taro", "  <taro@example.jp>"});
    EXPECT_EQ(mail.m_strFrom, "Taro  <taro@example.jp>");
    EXPECT_EQ(mail.m_strMessageId, "<a@x>");
    EXPECT_EQ(mail.m_strTo, "b@example.jp");
    EXPECT_EQ(mail.m_strDate, "today");

    EXPECT_EQ(Make({"Message-ID: <b@x>"}).m_strMessageId, "<b@x>");
    EXPECT_EQ(Make({"message-id: <c@x>"}).m_strMessageId, "<c@x>");
    EXPECT_EQ(Make({"X-From: a@example.jp"}).m_strFrom, "");
}

// The same two lines are seen in three forms. The raw header keeps the line break, the subject
// joins both encoded words with the one space of the fold, and DecodeHeaderText drops that space,
// since white space between adjacent encoded words is not text. The decoded result is Shift_JIS:
// 14 bytes for seven characters.
TEST(CMailHeader, RawHeaderKeepsFoldedLines) {
    auto lines = Lines(
        {"Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", " =?ISO-2022-JP?B?GyRCJE4lYSE8JWsbKEI=?="});
    CMailHeader mail(1, 1, lines, "");
    EXPECT_EQ(mail.m_strHeader,
              "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\n"
              " =?ISO-2022-JP?B?GyRCJE4lYSE8JWsbKEI=?=\r\n");
    EXPECT_EQ(mail.m_strSubject,
              "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?= =?ISO-2022-JP?B?GyRCJE4lYSE8JWsbKEI=?=");
    // 日本語のメール: the subject split over two lines reads as one text.
    EXPECT_EQ(DecodeHeaderText(mail.m_strSubject),
              "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x81\x81\x5B\x83\x8B");
}

struct StatusCase {
    const char* name;
    std::initializer_list<const char*> lines;
    bool read;
};

// The whole value must be RO in either letter case, so "OR" and "RO x" do not count. Unlike the
// subject, where the last occurrence wins, the read flag stays set once an RO was seen: "ro"
// followed by "O" is still read.
TEST(CMailHeader, StatusRule) {
    const StatusCase cases[] = {
        {"RO", {"Status: RO"}, true},
        {"lower case", {"Status: ro"}, true},
        {"mixed case", {"Status: Ro"}, true},
        {"several spaces", {"Status:    RO"}, true},
        {"no space", {"Status:RO"}, true},
        {"lower-case name", {"status: RO"}, true},
        {"folded", {"Status:", " RO"}, true},
        {"R only", {"Status: R"}, false},
        {"O only", {"Status: O"}, false},
        {"OR", {"Status: OR"}, false},
        {"RO and more", {"Status: RO x"}, false},
        {"ROX", {"Status: ROX"}, false},
        {"U", {"Status: U"}, false},
        {"later O does not clear", {"Status: ro", "Status: O"}, true},
        {"later RO sets", {"Status: U", "Status: RO"}, true},
        {"X-Status", {"X-Status: RO"}, false},
        {"no Status", {"Subject: RO"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Make(c.lines).m_bRead, c.read) << c.name;
}

// A bare LF is stripped from the value just as CR LF is, and a last line with no ending is still
// parsed. The raw header gets no line ending added or changed.
TEST(CMailHeader, LineWithoutCrLf) {
    std::list<std::string> lines = {"Subject: bare LF\n", "From: last line"};
    CMailHeader mail(1, 1, lines, "");
    EXPECT_EQ(mail.m_strSubject, "bare LF");
    EXPECT_EQ(mail.m_strFrom, "last line");
    EXPECT_EQ(mail.m_strHeader, "Subject: bare LF\nFrom: last line");
}

// The listed record against the one fetched again just before deletion.
class IsSameMailTest : public testing::Test {
protected:
    // Must stay declared before m_mail, which is built from it: members are initialised in order
    // of declaration. The tests also rely on the order of these lines, with Message-ID first,
    // Subject second and Status last.
    std::list<std::string> m_listed =
        Lines({"Message-ID: <20240603.1@example.jp>", "Subject: Meeting", "From: taro@example.jp",
               "To: hanako@example.jp", "Date: Mon, 3 Jun 2024 09:00:00 +0900", "Status: U"});
    CMailHeader m_mail{3, 2048, m_listed, "body\r\n"};

    // The fetched record has an empty body while m_mail has "body\r\n", so each match expected
    // through this helper also shows that the body is not compared.
    bool SameAs(const std::list<std::string>& lines, int32_t size = 2048) const {
        CMailHeader fetched(3, size, lines, "");
        return m_mail.IsSameMail(&fetched);
    }
};

TEST_F(IsSameMailTest, SameMessage) {
    EXPECT_TRUE(SameAs(m_listed));
    EXPECT_TRUE(SameAs(m_listed, 4096)) << "size differs";
    auto extra = m_listed;
    extra.push_front("Received: by another hop\r\n");
    EXPECT_TRUE(SameAs(extra)) << "header text differs";
    auto status = m_listed;
    status.back() = "Status: RO\r\n";
    EXPECT_TRUE(SameAs(status)) << "server flipped Status to RO after one fetch";
    auto repeated = m_listed;
    // Position 2 is directly behind the original Subject, so the repeated line replaces the value
    // with an equal one.
    repeated.insert(std::next(repeated.begin(), 2), "Subject: Meeting\r\n");
    EXPECT_TRUE(SameAs(repeated)) << "repeated header with the same value";
    auto spelling = m_listed;
    spelling.front() = "Message-Id: <20240603.1@example.jp>\r\n";
    EXPECT_TRUE(SameAs(spelling)) << "other spelling of the Message-ID name";
}

TEST_F(IsSameMailTest, DifferentMessage) {
    const struct {
        const char* name;
        const char* line;
        const char* changed;
    } changes[] = {
        {"Message-ID", "Message-ID: <20240603.1@example.jp>",
         "Message-ID: <20240603.2@example.jp>"},
        {"one letter case of the subject", "Subject: Meeting", "Subject: meeting"},
        {"From", "From: taro@example.jp", "From: jiro@example.jp"},
        {"To", "To: hanako@example.jp", "To: hanako@example.com"},
        {"Date", "Date: Mon, 3 Jun 2024 09:00:00 +0900", "Date: Mon, 3 Jun 2024 09:00:01 +0900"},
    };
    for (const auto& c : changes) {
        auto lines = m_listed;
        for (auto& line : lines) {
            // The line must match to the last character. If a row no longer agrees with m_listed,
            // nothing is changed, the records stay equal and the check below fails.
            if (line == std::string(c.line) + "\r\n") line = std::string(c.changed) + "\r\n";
        }
        EXPECT_FALSE(SameAs(lines)) << c.name;
    }
    // Without its first line the fetched record has an empty Message-ID, and empty against a real
    // id counts as different.
    auto missing = m_listed;
    missing.pop_front();
    EXPECT_FALSE(SameAs(missing)) << "Message-ID missing";
    EXPECT_FALSE(m_mail.IsSameMail(nullptr));
}

// Empty fields compare as equal, so two records without any of the compared headers match although
// number, size, body and raw header differ. Asking in both directions shows that the answer does
// not depend on which record is asked.
TEST(IsSameMail, AllEmptyIsSame) {
    CMailHeader a(1, 10, {}, "");
    CMailHeader b(2, 20, Lines({"X-Other: 1"}), "body");
    EXPECT_TRUE(a.IsSameMail(&b));
    EXPECT_TRUE(b.IsSameMail(&a));
}

}  // namespace
