// Header values in the forms real mailers send them, each decoded once for
// display (UTF-8) and, from the same decoding, as CP932.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mail/CodePage.h"
#include "mail/DisplayText.h"
#include "mail/HeaderText.h"

namespace {

// One header value with both of its expected decodings. A row may stop after the display text when
// the CP932 result follows from it.
struct Form {
    Form(const char* n, std::string r, std::string d, std::optional<std::string> s = std::nullopt)
        : name(n), raw(std::move(r)), display(std::move(d)), sjis(std::move(s)) {}

    const char* name;
    std::string raw;
    std::string display;              // UTF-8
    std::optional<std::string> sjis;  // CP932, when it is not simply the CP932 form of display
};

// Runs both decoders on the same raw value, so each row checks the two forms against each other.
// Without an sjis value the CP932 result must equal the converted display text: "André" is then
// expected as "Andr" and a geta.
void ExpectForms(std::initializer_list<Form> forms) {
    for (const Form& f : forms) {
        EXPECT_EQ(DecodeHeaderTextForDisplay(f.raw), f.display) << f.name;
        EXPECT_EQ(DecodeHeaderText(f.raw), f.sjis.value_or(Utf8ToSjis(f.display))) << f.name;
    }
}

// The geta mark, which the CP932 form shows where a character has no CP932 code.
const std::string kGeta = "\x81\xAC";

// Unlabelled bytes have to be told apart by their pattern. The EUC-JP row B7 EF CC BE is the
// ISO-2022-JP text 7oL> with 80 added to each byte, so both give 件名. The three bytes B1 B2 B3
// cannot all form EUC pairs and are read as half-width katakana. In the last row E9 is a lead byte
// with no trail, and it leaves nothing in either form.
TEST(HeaderForms, EightBitText) {
    ExpectForms({
        {"raw UTF-8 subject", "日本語のメール", "日本語のメール",
         "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x81\x81\x5B\x83\x8B"},
        {"raw UTF-8 beside an encoded word", "Re: 会議 =?UTF-8?B?6LOH5paZ?=", "Re: 会議 資料"},
        {"raw UTF-8 emoji", "📷 写真", "📷 写真", kGeta + " \x8E\xCA\x90\x5E"},
        {"raw ISO-2022-JP", "\x1B$B7oL>\x1B(B", "件名", "\x8C\x8F\x96\xBC"},
        {"raw EUC-JP pairs", "\xB7\xEF\xCC\xBE", "件名", "\x8C\x8F\x96\xBC"},
        {"raw EUC-JP half-width katakana", "\x8E\xB6\x8E\xC0\x8E\xB6\x8E\xC5", "ｶﾀｶﾅ",
         "\xB6\xC0\xB6\xC5"},
        {"raw Shift_JIS kana and kanji", "\xC3\xBD\xC4\x91\x97\x90\x4D", "ﾃｽﾄ送信",
         "\xC3\xBD\xC4\x91\x97\x90\x4D"},
        {"raw Shift_JIS odd half-width katakana", "\xB1\xB2\xB3", "ｱｲｳ", "\xB1\xB2\xB3"},
        {"raw ISO-2022-JP half-width katakana", "\x1B(I6@6E\x1B(B", "ｶﾀｶﾅ", "\xB6\xC0\xB6\xC5"},
        {"Latin-1 byte before the end goes the JIS way", "caf\xE9", "caf", "caf"},
    });
}

// Neighbouring words of one charset must be joined as bytes before conversion. In the first row
// the first word ends in E6 and the second begins with 9C AC; only together are they 本. The
// label's case does not matter, and a shift state carries over to a word without its own escape.
// With text between the words the halves stay apart, and each becomes a mark.
TEST(HeaderForms, CharactersSplitBetweenWords) {
    ExpectForms({
        {"UTF-8 B words",
         "=?UTF-8?B?5pel5g==?= =?UTF-8?B?nKzoqp7jga7jg6Hjg7zjg6s=?=", "日本語のメール"},
        {"UTF-8 Q words across a fold", "=?UTF-8?Q?=E6=97=A5=E6?=\r\n =?utf-8?Q?=9C=AC?=", "日本"},
        {"ISO-2022-JP words, the second without its escape",
         "=?ISO-2022-JP?B?GyRCRnxLXA==?= =?ISO-2022-JP?B?OGwkTiVhITwlaxsoQg==?=", "日本語のメール"},
        {"EUC-JP words", "=?EUC-JP?B?xvzL?= =?EUC-JP?B?3LjspM6l4aG8pes=?=", "日本語のメール"},
        {"words of two charsets stay apart",
         "=?UTF-8?B?5pel?= =?ISO-2022-JP?B?GyRCS1wbKEI=?=", "日本"},
        {"text between words keeps them apart", "=?UTF-8?B?5pel5g==?= - =?UTF-8?B?nKw=?=",
         "日\xEF\xBF\xBD - \xEF\xBF\xBD", "\x93\xFA" + kGeta + " - " + kGeta},
    });
}

// Label aliases are resolved before decoding. In the two-word UTF-16 row each word is FF FE and
// one little-endian character, E5 65 and 2C 67, and the second byte order mark must not show up in
// the joined text. The Shift_JIS rows give their CP932 form outright because the original bytes
// are kept: ED 40 and FA 5C look alike in the display text and could not be rebuilt from it.
TEST(HeaderForms, CharsetsByTheirLabels) {
    ExpectForms({
        {"Korean as Outlook labels it", "=?ks_c_5601-1987?B?x9Gxub7uILjewM8=?=", "한국어 메일"},
        {"EUC-KR is read as CP949", "=?euc-kr?B?x9Gxub7u?=", "한국어"},
        {"simplified Chinese", "=?gb2312?B?vPLM5dbQzsQ=?=", "简体中文"},
        {"EUC-JP half-width katakana", "=?EUC-JP?B?jraOwI62jsU=?=", "ｶﾀｶﾅ", "\xB6\xC0\xB6\xC5"},
        {"EUC-JP with JIS X 0212", "=?EUC-JP?B?j7ChpMg=?=", "丂と", kGeta + "\x82\xC6"},
        {"ISO-2022-JP half-width katakana", "=?ISO-2022-JP?B?GyhJNkA2RRsoQg==?=", "ｶﾀｶﾅ",
         "\xB6\xC0\xB6\xC5"},
        {"UTF-16 with byte order mark", "=?UTF-16?B?//7lZSxnnoo=?=", "日本語"},
        {"UTF-16BE", "=?UTF-16BE?B?ZeVnLIqe?=", "日本語"},
        {"UTF-16 words, each with its byte order mark",
         "=?UTF-16?B?//7lZQ==?= =?UTF-16?B?//4sZw==?=", "日本"},
        {"UTF-32", "=?UTF-32?B?//4AAOVlAAAsZwAA?=", "日本"},
        {"Shift_JIS keeps its bytes, NEC and IBM forms alike",
         "=?Shift_JIS?Q?=ED=40=FA=5C?=", "纊纊", "\xED\x40\xFA\x5C"},
        {"x-sjis keeps bytes that are no character", "=?x-sjis?Q?a=FFb?=",
         "a\xEF\xBF\xBD"
         "b",
         "a\xFF"
         "b"},
    });
}

// "=?" alone does not start an encoded word. Without a charset free of white space, a B or Q and
// the text after it, the characters stay as they are, and a real word later in the value is still
// found. Only the closing "?=" may be missing; the word then runs to the end of the value.
TEST(HeaderForms, EqualsQuestionMarkInText) {
    ExpectForms({
        {"arithmetic", "Is 1+1=?2", "Is 1+1=?2"},
        {"query string", "See http://example.jp/?a=?b for details",
         "See http://example.jp/?a=?b for details"},
        {"a word after such text", "1+1=?2 =?UTF-8?B?5pel?=", "1+1=?2 日"},
        {"no encoding letter", "=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
        {"white space in the charset", "=?UTF 8?B?5pel?=", "=?UTF 8?B?5pel?="},
        {"unclosed word takes the rest", "Re: =?UTF-8?B?5pel5pys6Kqe", "Re: 日本語"},
    });
}

// White space inside a word is skipped, so a folded word decodes whole. The broken rows each give
// one mark: E6 97 78 is a mark and x, and F4 9F 8D 90, which lies above U+10FFFF, is a single mark
// before its x. A NUL cuts off the rest of its word, but the "!" after that word is kept.
TEST(HeaderForms, BrokenAndFoldedWords) {
    ExpectForms({
        {"fold inside a B word", "=?UTF-8?B?5pel5pys\r\n 6Kqe?=", "日本語"},
        {"space inside a Q word", "=?UTF-8?Q?=E6=97=A5 =E6=9C=AC?=", "日本"},
        {"one mark for one broken character", "=?UTF-8?B?5pd4?=", "\xEF\xBF\xBDx", kGeta + "x"},
        {"a character cut short at the end", "=?UTF-8?B?5pel5pw=?=", "日\xEF\xBF\xBD",
         "\x93\xFA" + kGeta},
        {"UTF-8 beyond U+10FFFF is no character", "=?UTF-8?B?9J+NkHg=?=", "\xEF\xBF\xBDx",
         kGeta + "x"},
        {"UTF-16 lone surrogate is no character", "=?UTF-16BE?B?2AAAeA==?=", "\xEF\xBF\xBDx",
         kGeta + "x"},
        {"NUL after conversion ends the word", "=?UTF-8?Q?ab=00cd?=!", "ab!"},
    });
}

// The loss is in the CP932 form alone, one geta for each character: é takes two bytes in UTF-8, C3
// A9, yet leaves one geta. The display text keeps the character. An underscore in a Q word stands
// for a space.
TEST(HeaderForms, CharactersWithoutCp932Form) {
    ExpectForms({
        {"Latin-1 name", "=?ISO-8859-1?Q?Andr=E9_Dupont?=", "André Dupont",
         "Andr" + kGeta + " Dupont"},
        {"UTF-8 Q subject", "=?UTF-8?Q?Caf=C3=A9_r=C3=A9servation?=", "Café réservation",
         "Caf" + kGeta + " r" + kGeta + "servation"},
        {"emoji", "=?UTF-8?B?8J+TtyDlhpnnnJ8=?=", "📷 写真", kGeta + " \x8E\xCA\x90\x5E"},
    });
}

// West European labels mean windows-1252, as in bodies: 0x80-0x9F are the
// euro sign and typographic quotes, not control characters. The CP932 form
// stays as it was.
TEST(HeaderForms, WestEuropeanLabelsAreWindows1252) {
    // The quotes row needs its own CP932 value. CP932 does have “ and ”, so converting the display
    // text would give real quotes, whereas the CP932 decoder reads 93 and 94 as ISO-8859-1
    // controls and writes geta.
    ExpectForms({
        {"euro sign in ISO-8859-1", "=?iso-8859-1?Q?=80_50?=", "€ 50", kGeta + " 50"},
        {"quotes in ISO-8859-1", "=?ISO-8859-1?Q?=93Oui=94?=", "“Oui”", kGeta + "Oui" + kGeta},
        {"8-bit byte in US-ASCII", "=?us-ascii?Q?caf=E9?=", "café", "caf" + kGeta},
        {"windows-1252 itself", "=?windows-1252?Q?na=EFve?=", "naïve"},
    });
}

// A pair that names no character is one replacement mark in the display
// form: never a kanji from another vendor's rows, never a stray byte read on
// its own as half-width katakana. The CP932 form keeps the bytes it always
// had.
TEST(HeaderForms, CharactersThatAreNotThere) {
    const std::string mark = "\xEF\xBF\xBD";
    // The two forms part here, so these rows state the CP932 bytes. JIS 79 5B, for example,
    // becomes ED 7A, where CP932 has an IBM kanji, yet the display must show a mark and not that
    // kanji. After lead 85 the trail B1 disappears into the mark, while the ASCII trail "@" is
    // kept and shown.
    ExpectForms({
        {"au emoji in raw ISO-2022-JP", "\x1B$BBjL>v^\x1B(B", "題名" + mark,
         "\x91\xE8\x96\xBC\xEB\xDC"},
        {"au emoji in an ISO-2022-JP word", "=?ISO-2022-JP?B?GyRCQmpMPnZeGyhC?=", "題名" + mark,
         "\x91\xE8\x96\xBC\xEB\xDC"},
        {"au emoji where NEC put IBM kanji", "\x1B$By[\x1B(B", mark, "\xED\x7A"},
        {"NEC row 13 stays", "\x1B$B-!-j\x1B(B", "①㈱", "\x87\x40\x87\x8A"},
        {"empty row of JIS X 0208", "\x1B$B)!\x1B(Bx", mark + "x", "\x85\x40x"},
        {"Shift_JIS pair without a character",
         "a\x85\xB1"
         "z",
         "a" + mark + "z",
         "a\x85\xB1"
         "z"},
        {"its ASCII trail byte is read again",
         "a\x85@"
         "z",
         "a" + mark + "@z",
         "a\x85@"
         "z"},
        {"docomo emoji in a Shift_JIS word", "=?Shift_JIS?B?+J8=?=", mark, "\xF8\x9F"},
    });
}

// Raw 8-bit text that is not UTF-8 is read first in the charset the
// message's Content-Type declares, when the bytes are valid in it; then as
// without one. Encoded words and the CP932 form are not touched.
TEST(HeaderForms, TheMessagesOwnCharset) {
    // The same eight bytes appear with and without a declared charset: as gb2312 they are 简体中文,
    // without one they are taken for EUC-JP. The windows-1252 row falls back because its byte 90
    // has no character there. Raw ISO-2022-JP consists of 7-bit bytes, so a declared gb2312 does
    // not apply to it.
    const struct {
        const char* name;
        std::string raw;
        std::string declared;
        std::string display;
    } cases[] = {
        {"GB2312 subject of a Chinese bounce", "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4", "gb2312",
         "简体中文"},
        {"the same without a declared charset", "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4", "",
         "酒悶嶄猟"},
        {"Latin-1 subject", "caf\xE9 cr\xE8me", "ISO-8859-1", "café crème"},
        {"UTF-8 comes first", "日本語", "gb2312", "日本語"},
        {"bytes not valid in the declared charset", "\xC3\xBD\xC4\x91\x97\x90\x4D",
         "windows-1252", "ﾃｽﾄ送信"},
        {"a charset the converter does not know", "\xC3\xBD\xC4\x91\x97\x90\x4D", "x-unknown",
         "ﾃｽﾄ送信"},
        {"ISO-2022-JP declared, raw Shift_JIS", "\x8C\x8F\x96\xBC", "iso-2022-jp", "件名"},
        {"raw ISO-2022-JP is not 8-bit", "\x1B$B7oL>\x1B(B", "gb2312", "件名"},
        {"an encoded word keeps its own charset", "=?EUC-JP?B?t+/Mvg==?=", "gb2312", "件名"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeHeaderTextForDisplay(c.raw, CDeclaredCharset::Named(c.declared)), c.display)
            << c.name;
    }
    // The list finds the charset in the record's header.
    const std::string header =
        "Subject: x\r\nContent-Type: text/plain;\r\n\tCharSet=\"GB2312\" (simplified)\r\n";
    // The charset has to be found in a folded header line, with the parameter name in mixed case,
    // the value in quotes and a comment after it.
    EXPECT_EQ(DecodeHeaderTextForDisplay("\xBC\xF2\xCC\xE5", CDeclaredCharset(header)), "简体");
}

// Each piece holds at most 256 bytes of CP932; the display text ends with the
// same character.
TEST(HeaderForms, LongPiecesEndWithTheSameCharacter) {
    std::string emoji;
    for (int i = 0; i < 200; ++i) emoji += "📷";
    std::string display;
    // Each emoji costs two bytes of CP932 as a geta, so 256 / 2 = 128 of the 200 fit. The display
    // text must stop at the same count although its own bytes are far more.
    for (int i = 0; i < 128; ++i) display += "📷";
    EXPECT_EQ(DecodeHeaderTextForDisplay(emoji), display);
    EXPECT_EQ(DecodeHeaderText(emoji).size(), 256u);

    // Two joined words may hold twice as much.
    std::string word = "=?UTF-8?Q?" + std::string(200, 'a') + "?=";
    // The joined pair holds 400 characters, more than the 256 allowed to one word, so the limit
    // has to grow with the number of words joined.
    EXPECT_EQ(DecodeHeaderTextForDisplay(word + " " + word), std::string(400, 'a'));
    EXPECT_EQ(DecodeHeaderTextForDisplay(word), std::string(200, 'a'));
    // A single word of 300 characters is cut at 256.
    EXPECT_EQ(DecodeHeaderTextForDisplay("=?UTF-8?Q?" + std::string(300, 'a') + "?="),
              std::string(256, 'a'));
}

// The sender column as a reader expects it. The CP932 form (FormatSender of
// DecodeHeaderText) is the CP932 form of the display text, except where a row
// names it: it keeps quotes and angle brackets as it always did.
TEST(SenderForms, DisplayAndCp932) {
    // In the expected text two spaces separate the name from the address, and 他N件 counts the
    // further mailboxes: three addresses give 他2件. A group's name is dropped when the group has
    // members, while an empty group is shown as written. A comma splits mailboxes only where what
    // stands before it is an address by itself, so an unquoted "Yamada, Taro" remains one name.
    const struct {
        const char* name;
        std::string raw;
        std::string display;
        // Empty by default, so rows whose CP932 form is just the converted display text can leave
        // it out.
        std::optional<std::string> sjis = std::nullopt;
    } cases[] = {
        {"two mailboxes", "Taro <taro@example.jp>, Hanako <hanako@example.jp>",
         "Taro  <taro@example.jp> 他1件"},
        {"three bare addresses", "a@example.jp, b@example.jp,c@example.jp", "a@example.jp 他2件"},
        {"group", "Team: Taro <taro@example.jp>, hanako@example.jp;",
         "Taro  <taro@example.jp> 他1件"},
        {"group of one", "Team: Taro <taro@example.jp>;", "Taro  <taro@example.jp>"},
        {"empty group", "undisclosed-recipients:;", "undisclosed-recipients:;"},
        {"comma inside a quoted name", "\"Yamada, Taro\" <taro@example.jp>",
         "Yamada, Taro  <taro@example.jp>", "\"Yamada, Taro\"  <taro@example.jp>"},
        {"comma in an unquoted name", "Yamada, Taro <taro@example.jp>",
         "Yamada, Taro  <taro@example.jp>"},
        {"< inside a quoted name", "\"Taro <Sales>\" <taro@example.jp>",
         "Taro <Sales>  <taro@example.jp>", "\"Taro <Sales>\"  <taro@example.jp>"},
        {"( inside a quoted name, no angle brackets", "\"Taro (Sales)\" taro@example.jp",
         "Taro (Sales)  <taro@example.jp>", "\"Taro (Sales)\" taro@example.jp"},
        {"comma inside a comment", "taro@example.jp (Yamada, Taro)",
         "Yamada, Taro  <taro@example.jp>"},
        {"colon inside a name is no group", "Info: Shop <shop@example.jp>",
         "Info: Shop  <shop@example.jp>"},
        {"trailing comma", "taro@example.jp,", "taro@example.jp,"},
        {"unclosed < is no address", "Taro <, hanako@example.jp", "Taro , hanako@example.jp  <>"},
        {"first mailbox empty: one value", " <>, hanako@example.jp", ", hanako@example.jp  <>"},
        {"encoded names",
         "=?UTF-8?B?5bGx55Sw?= <yamada@example.jp>, =?UTF-8?B?6Yi05pyo?= <s@example.jp>",
         "山田  <yamada@example.jp> 他1件"},
        {"name without a CP932 form", "=?ISO-8859-1?Q?Andr=E9?= Dupont <andre@example.fr>",
         "André Dupont  <andre@example.fr>"},
        {"raw UTF-8 name", "山田 太郎 <taro@example.jp>", "山田 太郎  <taro@example.jp>"},

        // Senders as people write them.
        {"quoted name", "\"Taro Yamada\" <taro@example.jp>", "Taro Yamada  <taro@example.jp>",
         "\"Taro Yamada\"  <taro@example.jp>"},
        {"quoted name holding an encoded word",
         "\"=?ISO-8859-1?Q?Ren=E9_Martin?=\" <rene@example.fr>", "René Martin  <rene@example.fr>",
         "\"Ren\x81\xAC Martin\"  <rene@example.fr>"},
        {"quoted-pair backslashes", "\"Yamada \\\"Taro\\\" \\\\ Sales\" <taro@example.jp>",
         "Yamada \"Taro\" \\ Sales  <taro@example.jp>",
         "\"Yamada \\\"Taro\\\" \\\\ Sales\"  <taro@example.jp>"},
        {"quoted name beside an unquoted one", "\"Taro\" Yamada <taro@example.jp>",
         "Taro Yamada  <taro@example.jp>", "\"Taro\" Yamada  <taro@example.jp>"},
        {"bare angle-bracketed address", "<postmaster@example.com>", "postmaster@example.com",
         "<postmaster@example.com>"},
        {"address in angle brackets, name in a comment",
         "<Mailer-Daemon@example.com> (Mail Delivery System)",
         "Mail Delivery System  <Mailer-Daemon@example.com>",
         "Mail Delivery System  <<Mailer-Daemon@example.com>>"},
        {"two mailboxes without a comma", "Ann Lee <ann@example.org> Ben Lee <ben@example.org>",
         "Ann Lee  <ann@example.org> 他1件", "Ann Lee  Ben Lee <ben@example.org>  <ann@example.org>"},
        {"comments inside the address", "pete(his account)@silly.test(his host)",
         "his account his host  <pete@silly.test>", "his account  <pete@silly.test(his host)>"},
        {"comments inside angle brackets, a name before",
         "Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>",
         "Pete(A nice \\) chap)  <pete@silly.test>",
         "Pete(A nice \\) chap)  <pete(his account)@silly.test(his host)>"},
        {"source route", "Relay <@relay.example:taro@example.jp>", "Relay  <taro@example.jp>",
         "Relay  <@relay.example:taro@example.jp>"},
        {"quoted names in a group", "Team: \"Yamada, Taro\" <t@example.jp>, <h@example.jp>;",
         "Yamada, Taro  <t@example.jp> 他1件",
         Utf8ToSjis("\"Yamada, Taro\"  <t@example.jp> 他1件")},
        {"commas and brackets inside an encoded word are the name's",
         "=?UTF-8?Q?Sales=2C_Inc=2E_=3Cjp=3E?= <s@example.jp>, b@example.jp",
         "Sales, Inc. <jp>  <s@example.jp> 他1件",
         Utf8ToSjis("Sales, Inc.  <s@example.jp>  <jp> 他1件")},
        {"encoded words in a comment", "<m@example.jp> (=?UTF-8?B?6YWN5L+h566h55CG?=)",
         "配信管理  <m@example.jp>", Utf8ToSjis("配信管理  <<m@example.jp>>")},
        {"raw Shift_JIS name in quotes, a trail byte \\", "\"\x95\x5C\" <a@example.jp>",
         "表  <a@example.jp>", "\"\x95\x5C\"  <a@example.jp>"},
        {"unclosed quote: read as before", "\"Taro <taro@example.jp>", "\"Taro  <taro@example.jp>"},
        {"stray closing parenthesis: read as before", "Taro) <taro@example.jp>",
         "Taro)  <taro@example.jp>"},
        {"words without an address at the end: read as before", "<t@example.jp> Taro",
         "<t@example.jp> Taro"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSenderForDisplay(c.raw), c.display) << c.name;
        // This side decodes first and looks for mailboxes afterwards, so a comma or bracket that
        // came out of an encoded word counts as syntax. That is why the "Sales, Inc. <jp>" row
        // expects a different order here than in the display form, which leaves those characters
        // to the name.
        EXPECT_EQ(FormatSender(DecodeHeaderText(c.raw)), c.sjis.value_or(Utf8ToSjis(c.display)))
            << c.name;
    }
}

// In CP932 a trail byte may be "\" (0x5C) or "@" (0x40); neither is read as
// syntax.
TEST(SenderForms, Cp932TrailBytesAreNoSyntax) {
    const std::string hyo = "\x95\x5C";  // 表, trail byte "\"
    // Read byte by byte, 5C would escape the closing quote, the quoted name would not end there
    // and the second mailbox would be missed. The expected tail is 他1件 in CP932, counting that
    // mailbox.
    EXPECT_EQ(FormatSender("\"" + hyo + "\" <a@example.jp>, b@example.jp"),
              "\"" + hyo +
                  "\"  <a@example.jp> \x91\xBC"
                  "1\x8C\x8F");
    const std::string a = "\x83\x40";  // ァ, trail byte "@"
    // If the trail byte 40 counted as "@", the first ァ would pass for an address and the comma
    // after it would split the value in two. The whole "ァ, ァ" must remain one name.
    EXPECT_EQ(FormatSender(a + ", " + a + " <a@example.jp>"), a + ", " + a + "  <a@example.jp>");
}

}  // namespace
