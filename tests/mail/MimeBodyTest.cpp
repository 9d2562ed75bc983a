// The MIME body decoding, its charsets, and when a body counts as cut by the
// line count. The whole readable text of real messages is pinned by the
// table of tests/data/mime (tests/ui/ReadableViewTest.cpp); these are the
// rules underneath, and the cases a screen cannot show.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "mail/Base64Lines.h"
#include "mail/BodyCharset.h"
#include "mail/MailHeader.h"
#include "mail/MimeBody.h"
#include "mail/ReadableMail.h"

namespace {

// U+FFFD in UTF-8, the character that stands in for whatever could not be decoded.
const std::string kReplacement = "\xEF\xBF\xBD";

// Ends after the Content-Type line without the empty line that closes a header, so a test can
// append further header lines such as Content-Transfer-Encoding.
std::string Header(const std::string& contentType) {
    return "Subject: t\r\nMIME-Version: 1.0\r\nContent-Type: " + contentType + "\r\n";
}

TEST(BodyCharset, LabelsAsMailersMeanThem) {
    struct Case {
        const char* name;
        std::string charset;
        std::string bytes;
        std::string utf8;
        bool replaced;
    };
    // Some literals are split, as in "a\xFF" "b", because a hex escape takes in every hex digit
    // after it: written in one piece, the b would become part of the number. In the first row 0x81
    // 0x60 gives the full-width tilde U+FF5E, which is the CP932 reading of the wave dash.
    const Case cases[] = {
        {"Shift_JIS is CP932 (NEC row 13, wave dash)", "Shift_JIS", "\x87\x40\x81\x60", "①～",
         false},
        {"ISO-8859-1 is windows-1252 (euro sign)", "iso-8859-1", "\x80 caf\xE9", "€ café", false},
        {"ks_c_5601-1987 is CP949", "ks_c_5601-1987", "\xC7\xD1", "한", false},
        {"EUC-JP with half-width katakana", "EUC-JP", "\x8E\xB6\x8E\xC0", "ｶﾀ", false},
        {"invalid UTF-8 byte", "utf-8",
         "a\xFF"
         "b",
         "a" + kReplacement + "b", true},
        {"no label, valid UTF-8", "",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         "Grüße", false},
        {"no label, not UTF-8: ASCII only", "", "caf\xE9", "caf" + kReplacement, true},
        {"US-ASCII label with ISO-2022-JP escapes", "us-ascii", "\x1B$BF|K\\\x1B(B", "日本", false},
    };
    for (const Case& c : cases) {
        const CBodyText text = BodyTextToUtf8(c.charset, c.bytes, false);
        EXPECT_EQ(text.m_strUtf8, c.utf8) << c.name;
        EXPECT_EQ(text.m_bReplaced, c.replaced) << c.name;
        // A missing label is not an unknown one: the rows with an empty charset must leave this
        // flag unset, even where a byte had to be replaced.
        EXPECT_FALSE(text.m_bUnknownCharset) << c.name;
    }
}

// The label is judged as a whole: "utf-8//IGNORE" starts with a known name and still counts as
// unknown. The ASCII around the byte 0xA4 survives and the byte itself becomes one replacement
// character.
TEST(BodyCharset, UnknownOrUnsafeLabelShowsAsciiOnly) {
    for (const char* label : {"x-no-such-charset", "utf-8//IGNORE", "a b"}) {
        const CBodyText text = BodyTextToUtf8(label, "100 \xA4 only", false);
        EXPECT_EQ(text.m_strUtf8, "100 " + kReplacement + " only") << label;
        EXPECT_TRUE(text.m_bUnknownCharset) << label;
    }
}

// The last argument says that the text was cut short. With it, the two leftover bytes vanish
// without a mark; without it, they are damage and give one replacement character for both. In the
// ISO-2022-JP line, F| is 日 and the lone K is half of a pair, so it is dropped in the same way.
TEST(BodyCharset, TextCutShortLosesOnlyItsIncompleteLastCharacter) {
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C";  // 日 and two bytes of 本
    EXPECT_EQ(BodyTextToUtf8("utf-8", utf8, true).m_strUtf8, "日");
    EXPECT_FALSE(BodyTextToUtf8("utf-8", utf8, true).m_bReplaced);
    EXPECT_EQ(BodyTextToUtf8("utf-8", utf8, false).m_strUtf8, "日" + kReplacement);
    // Without a label the text must first pass as UTF-8. The incomplete tail may not count against
    // it, or the text would fall back to ASCII only and lose 日 too.
    EXPECT_EQ(BodyTextToUtf8("", utf8, true).m_strUtf8, "日") << "still taken as UTF-8";
    EXPECT_EQ(BodyTextToUtf8("iso-2022-jp", "\x1B$BF|K", true).m_strUtf8, "日");
}

TEST(Iso2022Jp, ModesAsMailersUseThem) {
    struct Case {
        const char* name;
        std::string jis;
        std::string utf8;
    };
    // An unknown escape sequence costs just its ESC byte: "a", ESC, "$Zb" shows a replacement
    // character and then "$Zb" as text. A pair that has no agreed character is replaced as one
    // unit, so the two bytes "y[" give one replacement character, not two.
    const Case cases[] = {
        {"JIS X 0208 and back", "a\x1B$B$3$s\x1B(Bb", "aこんb"},
        {"JIS X 0201 katakana by escape", "\x1B(I6@6E\x1B(B", "ｶﾀｶﾅ"},
        {"katakana by SO and SI",
         "x\x0E"
         "6@\x0Fy",
         "xｶﾀy"},
        {"NEC special characters", "\x1B$B-!-\"\x1B(B", "①②"},
        {"old JIS and JIS-Roman", "\x1B$@F|\x1B(J!", "日!"},
        {"JIS X 0212 has no CP932 form", "\x1B$(D0!\x1B(B.", kReplacement + "."},
        {"unknown escape", "a\x1B$Zb", "a" + kReplacement + "$Zb"},
        {"8-bit byte is not ISO-2022-JP", "a\xB1", "a" + kReplacement},
        {"a line break ends double-byte mode", "\x1B$BF|\r\nok", "日\r\nok"},
        // The rows after JIS X 0208's last name no character here: au puts its
        // emoji there (0x75-0x7A), NEC its IBM kanji (0x79-0x7C).
        {"au emoji", "\x1B$BBjL>v^\x1B(B", "題名" + kReplacement},
        {"au emoji where NEC put IBM kanji", "\x1B$By[\x1B(B", kReplacement},
        {"empty row of JIS X 0208", "\x1B$B)!\x1B(B", kReplacement},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BodyTextToUtf8("ISO-2022-JP", c.jis, false).m_strUtf8, c.utf8) << c.name;
    }
}

// A text cut short anywhere (inside an escape sequence or a double-byte
// character too) decodes to a prefix of the whole, with nothing replaced.
TEST(Iso2022Jp, EveryPrefixDecodesToAPrefixOfTheWhole) {
    // Passes through ASCII, double-byte kana, half-width katakana and a NEC special character, so
    // that the cuts below fall inside each kind of escape sequence and character.
    const std::string jis = "ab\x1B$B$3$s$K$A$O\x1B(B \x1B(I6@\x1B(B-\x1B$B-!\x1B(B";
    const std::string whole = BodyTextToUtf8("iso-2022-jp", jis, true).m_strUtf8;
    EXPECT_EQ(whole, "abこんにちは ｶﾀ-①");
    // The bound is inclusive, so both the empty text and the complete one are tried. A cut at 3
    // leaves "ab" and a lone ESC, and a cut at 6 leaves half of the first double-byte character;
    // both must give just "ab".
    for (size_t cut = 0; cut <= jis.size(); ++cut) {
        const CBodyText prefix = BodyTextToUtf8("iso-2022-jp", jis.substr(0, cut), true);
        EXPECT_TRUE(whole.starts_with(prefix.m_strUtf8)) << "cut at " << cut;
        EXPECT_FALSE(prefix.m_bReplaced) << "cut at " << cut;
    }
}

// Each line is judged and decoded on its own, so a bad one cannot shift the bits of those after
// it. In "a line out of step", "5py" has three characters instead of a multiple of four and is
// left out, and the next line still gives 語.
TEST(Base64Lines, BrokenLinesAreLeftOutNotDecodedIntoNoise) {
    struct Case {
        const char* name;
        std::string encoded;
        bool broken;
        std::string decoded;
        // Half is not enough to be mostly sound: one good line of two gives false, two of three
        // give true. In the plain text row "Test" happens to be valid base64 and decodes to the
        // bytes 4D EB 2D, but it is one line of three.
        bool mostlySound = true;
    };
    const Case cases[] = {
        {"sound, CR LF and a short last line", "5pel5pys\r\n6Kqe\r\nYQ==\r\n", false, "日本語a"},
        {"stray characters", "5pel\r\n!!*~\r\n5pys\r\n", true, "日本"},
        {"a line out of step", "5pel\r\n5py\r\n6Kqe\r\n", true, "日語"},
        {"padding inside a line", "5p=l\r\n6Kqe\r\n", true, "語", false},
        {"blank lines and white space", "  5pel \r\n\r\n\t6Kqe\r\n", false, "日語"},
        {"plain text labelled base64", "Hello there,\r\nTest\r\nsee you.\r\n", true, "M\xEB-", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBrokenBase64(c.encoded), c.broken) << c.name;
        EXPECT_EQ(DecodeSoundBase64Lines(c.encoded), c.decoded) << c.name;
        EXPECT_EQ(IsMostlySoundBase64(c.encoded), c.mostlySound) << c.name;
    }
}

// What a text part's transfer encoding gives when a mailer got it wrong: the
// text that can be read, and a note when it was not decoded as labelled.
TEST(MimeBody, TransferEncodingsAsMailersGetThemWrong) {
    // A misspelt name such as "7-bit" or "8bits" is accepted without a note, and a comment behind
    // Quoted-Printable does not stop the decoding of =3D. An encoding that is known but does not
    // fit the content gets a different note from one that is unknown. Undecoded text keeps its
    // line break as "\n", while in the sound base64 row the line break belongs to the encoding and
    // disappears.
    const struct {
        const char* encoding;
        std::string content;
        std::string text;
        std::string note;  // empty: none
    } cases[] = {
        {"base64", "5pel5pys\r\n", "日本", ""},
        {"base64", "not base64 at all\r\n", "not base64 at all\n",
         "※ base64 と指定されていますが符号化されていないため、受信したまま表示しています"},
        {"x-uuencode", "plain\r\n", "plain\n",
         "※ 転送符号化「x-uuencode」として読めないため、受信したまま表示しています"},
        {"x-gzip64", "plain\r\n", "plain\n",
         "※ 転送符号化「x-gzip64」は不明なため、受信したまま表示しています"},
        {"7-bit", "plain\r\n", "plain\n", ""},
        {"8bits", "plain\r\n", "plain\n", ""},
        {"Quoted-Printable (broken mailer)", "a=3Db\r\n", "a=b\n", ""},
    };
    for (const auto& c : cases) {
        const CMimeBody body = DecodeMimeBody(
            Header("text/plain; charset=utf-8") + "Content-Transfer-Encoding: " + c.encoding + "\r\n",
            c.content, false);
        EXPECT_EQ(body.m_strText, c.text) << c.encoding;
        // The complete list is compared, so an unexpected second note fails the row as well.
        EXPECT_EQ(body.m_notes, c.note.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.note})
            << c.encoding;
    }
}

// The message's own text comes before what it carries; an invalid
// Content-Type is text/plain.
TEST(MimeBody, TheMessagesOwnTextFirst) {
    // The attached message comes first and has readable text, yet the HTML part behind it is
    // chosen, because it belongs to the outer message. The attached one is then listed with its
    // subject. Its 26 bytes are 14 + 1 + 1 + 10, with each line break counted as one.
    const CMimeBody own = DecodeMimeBody(
        Header("multipart/mixed; boundary=x"),
        "--x\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner text\r\n"
        "--x\r\nContent-Type: text/html\r\n\r\n<p>own</p>\r\n--x--\r\n",
        false);
    EXPECT_TRUE(own.m_bHtml);
    // No line feed at the end: the line break before a boundary belongs to the boundary, whereas
    // the body without parts below keeps its own and gives "hello\n".
    EXPECT_EQ(own.m_strText, "<p>own</p>");
    EXPECT_EQ(own.m_parts, (std::vector<std::string>{"[添付メール] inner (message/rfc822, 26 バイト)"}));

    for (const char* type : {"", "text", "/plain", "text/", "text plain", "\"text/plain\""}) {
        const CMimeBody body = DecodeMimeBody(Header(type), "hello\r\n", false);
        EXPECT_EQ(body.m_strText, "hello\n") << type;
        EXPECT_TRUE(body.m_parts.empty()) << type;
    }
    const CMimeBody octets = DecodeMimeBody(Header("application/octet-stream"), "hello\r\n", false);
    EXPECT_TRUE(octets.m_strText.empty()) << "a valid type is taken as it is";
}

TEST(ReadableMail, EnoughTextForTheMoreLinesFetch) {
    const std::string header =
        "Content-Type: multipart/mixed; boundary=b\r\n";  // 43 bytes, 45 with the empty line
    // Three lines long, which the numbers of requested lines in the table build on.
    const std::string structure = "--b\r\nContent-Type: text/plain\r\n\r\n";
    std::string text;
    for (int i = 0; i < 12; ++i) text += "line\r\n";
    // In the first four rows requested equals the number of lines in the body, so more may follow
    // on the server. Ten text lines are wanted: 3 + 2 lines are too few, 3 + 10 are enough, and in
    // the nine-line row the next boundary shows that the text is already complete. In the last row
    // 3 lines came of 100 asked for, so there is nothing more to fetch.
    const struct {
        const char* name;
        std::string body;
        int requested;
        bool enough;
    } cases[] = {
        {"the structure only", structure, 3, false},
        {"text begun, fewer lines than wanted", structure + "line\r\nline\r\n", 5, false},
        {"as many lines as wanted", structure + text.substr(0, 60), 13, true},
        {"the text ends within the lines",
         structure + "line\r\n--b\r\nContent-Type: image/png\r\n\r\nAAAA\r\nAAAA\r\n", 9, true},
        {"the whole message", structure, 100, true},
    };
    for (const auto& c : cases) {
        // The size is far above what any row holds, so it cannot make a body look complete. The
        // body is passed separately, and the record's own stays empty.
        const CMailHeader mail(1, 100000, {header}, "");
        EXPECT_EQ(ShowsEnoughText(mail, c.body, c.requested, 10), c.enough) << c.name;
    }
}

// Content-Disposition decides here: the text/plain part is marked as an attachment, so it is
// listed with its 13 bytes and the HTML part becomes the text, converted from ISO-2022-JP.
TEST(MimeBody, HtmlIsHandedOnWhenThereIsNoPlainText) {
    const CMimeBody body = DecodeMimeBody(
        Header("multipart/mixed; boundary=x"),
        "--x\r\nContent-Type: text/html; charset=iso-2022-jp\r\n\r\n<p>\x1B$BF|\x1B(B</p>\r\n"
        "--x\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=a.txt\r\n\r\n"
        "attached text\r\n--x--\r\n",
        false);
    EXPECT_TRUE(body.m_bHtml);
    EXPECT_EQ(body.m_strText, "<p>日</p>");
    ASSERT_EQ(body.m_parts.size(), 1u) << "a text/plain attachment is not the text";
    EXPECT_EQ(body.m_parts[0], "[添付] a.txt (text/plain, 13 バイト)");
}

// The header names no charset, so the one in the meta element is used to read 0x93 0xFA as 日. The
// element itself is left as it was and still says shift_jis, although the result is UTF-8.
TEST(MimeBody, HtmlNamesItsCharsetInAMetaElement) {
    const CMimeBody body = DecodeMimeBody(Header("text/html"),
                                          "<meta charset=\"shift_jis\"><p>\x93\xFA</p>\r\n", false);
    EXPECT_EQ(body.m_strText, "<meta charset=\"shift_jis\"><p>日</p>\n");
    EXPECT_TRUE(body.m_notes.empty());
}

// The closing boundary is missing and the last argument says the body was cut. The size is what
// the received base64 decodes to: 2 x 76 = 152 characters, without line breaks, give 152 / 4 x 3 =
// 114 bytes.
TEST(MimeBody, CutShortPartsSayHowMuchCame) {
    const CMimeBody body = DecodeMimeBody(
        Header("multipart/mixed; boundary=x"),
        "--x\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
        "--x\r\nContent-Type: application/zip; name=a.zip\r\nContent-Transfer-Encoding: "
        "base64\r\n\r\n" +
            std::string(76, 'A') + "\r\n" + std::string(76, 'A') + "\r\n",
        true);
    EXPECT_EQ(body.m_strText, "text");
    ASSERT_EQ(body.m_parts.size(), 1u);
    EXPECT_EQ(body.m_parts[0], "[添付] a.zip (application/zip, 途中まで取得: 114 バイト)");
}

// The counterpart of TheMessagesOwnTextFirst: with no text of its own, the outer message shows
// that of the attached one, which is then no longer listed among the parts. The image alone
// remains there.
TEST(MimeBody, AttachedMessageHoldingTheOnlyTextIsRead) {
    const CMimeBody body = DecodeMimeBody(
        Header("multipart/mixed; boundary=x"),
        "--x\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner text\r\n"
        "--x\r\nContent-Type: image/png; name=p.png\r\n\r\npng\r\n--x--\r\n",
        false);
    EXPECT_EQ(body.m_strText, "inner text");
    ASSERT_EQ(body.m_parts.size(), 1u);
    EXPECT_EQ(body.m_parts[0], "[添付] p.png (image/png, 3 バイト)");
}

// CR LF and a lone CR both become one line feed, and the tab stays. ESC, BEL and DEL each leave a
// visible replacement character instead of vanishing.
TEST(MimeBody, DisplayTextHasNoControlCharacters) {
    EXPECT_EQ(PlainDisplayText("a\r\nb\rc\x1B\x07\td\x7F"),
              "a\nb\nc" + kReplacement + kReplacement + "\td" + kReplacement);
    EXPECT_EQ(PlainDisplayText("\xE6\x97"), kReplacement) << "one for the broken sequence";
}

// The 14 bytes are part of the sums in the table below: a message is complete when its size is 14
// plus the length of the body. Changing the subject line means changing that number too.
CMailHeader Record(int32_t size, const std::string& body) {
    return CMailHeader(1, size, {"Subject: s\r\n"},
                       body);  // header 12 bytes, 14 with the empty line
}

TEST(ReadableMail, BodyIsCutWhenAsManyLinesCameAsAskedAndTheSizeIsLarger) {
    struct Case {
        const char* name;
        int32_t size;
        std::string body;
        int requested;
        bool cut;
    };
    // The same two lines, 6 bytes, are cut at size 1000 but complete at 14 + 6 = 20. A size of 0
    // means it is not known, so the line count decides alone. With no lines asked for, zero of
    // zero came and 14 bytes are less than 1000, which counts as cut.
    const Case cases[] = {
        {"fewer lines than asked", 1000, "a\r\n", 10, false},
        {"as many lines, message larger", 1000, "a\r\nb\r\n", 2, true},
        {"as many lines, whole message fetched", 14 + 6, "a\r\nb\r\n", 2, false},
        {"no size from LIST", 0, "a\r\nb\r\n", 2, true},
        {"no body lines asked for", 1000, "", 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBodyCut(Record(c.size, c.body), c.requested), c.cut) << c.name;
    }
}

TEST(ReadableMail, HeaderLinesUnfoldedAndDecoded) {
    // The folded subject holds two encoded words, which join to 日本語 without a space. The first
    // date is folded and uses a 12-hour clock: 10:20:10 PM becomes 22:20:10, the weekday is
    // written in Japanese and the zone stays -0700. A date that cannot be read, an empty value and
    // a line without a colon remain in the output.
    const std::string header =
        "Subject: =?UTF-8?B?5pel5pys?=\r\n =?UTF-8?B?6Kqe?=\r\nX-Empty:\r\n"
        "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <y@example.jp>\r\nno colon here\r\n"
        "DATE: Mon, 1 Jan 2024\r\n 10:20:10 PM -0700\r\nDate: last week\r\n";
    EXPECT_EQ(ReadableHeader(header),
              "Subject: 日本語\nX-Empty: \nFrom: 山田 <y@example.jp>\nno colon here\n"
              "DATE: 2024/01/01 (月) 22:20:10 -0700\nDate: last week\n");
}

// Two lines were asked for and two came, while the size of 5000 is well above what was received,
// so the body counts as cut. The note names the number of lines asked for and follows an empty
// line. When the second argument is false, the result ends after the header, without body or note.
TEST(ReadableMail, CutNoteEndsTheText) {
    const CMailHeader mail(1, 5000, {"Content-Type: text/plain; charset=utf-8\r\n"},
                           "line 1\r\nline 2\r\n");
    const std::string text = ReadableMailText(mail, true, 2, nullptr);
    EXPECT_EQ(text,
              "Content-Type: text/plain; charset=utf-8\n\nline 1\nline 2\n\n"
              "※ 本文は先頭の 2 行だけ取得しています。続きは /L オプションか接続ダイアログの"
              "「本文取得行数」で行数を増やすと取得できます\n");
    EXPECT_EQ(ReadableMailText(mail, false, 2, nullptr),
              "Content-Type: text/plain; charset=utf-8\n");
}

}  // namespace
