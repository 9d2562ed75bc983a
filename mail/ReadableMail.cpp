/*
 * Turns a fetched message into UTF-8 text for reading. ReadableMailText builds it from top to
 * bottom: the header through UnfoldedLines and ReadableValue, then the decoded body, then closing
 * lines for other parts, notes and cuts. IsBodyCut decides whether the lines stopped short of the
 * message; its answer steers the MIME decoding and the choice of closing note, and ShowsEnoughText
 * starts from the same test. Nothing is kept between calls, and the record is only read.
 */
#include "mail/ReadableMail.h"

#include <algorithm>
#include <cstdio>

#include "mail/CodePage.h"
#include "mail/DisplayText.h"
#include "mail/MailDate.h"
#include "mail/MailHeader.h"
#include "mail/MimeBody.h"

namespace {

const char kCutNote[] =
    "※ 本文は先頭の %d 行だけ取得しています。続きは /L オプションか接続ダイアログの"
    "「本文取得行数」で行数を増やすと取得できます";

const char kLinesCutNote[] = "※ 長すぎる行が %d 行あり、それぞれ先頭の部分だけを表示しています";
// Ends in a full stop because kFetchMore or kRaiseLines is appended to it directly.
const char kNoTextYet[] =
    "※ 取得した先頭の %d 行は MIME の構造で終わっていて、本文はまだありません。";
const char kFetchMore[] = "続きを取得 (Ctrl+L) で本文まで取得できます";
const char kCutNoteOffering[] =
    "※ 本文は先頭の %d 行だけ取得しています。続きを取得 (Ctrl+L) でさらに取得できます";
const char kRaiseLines[] =
    "続きは /L オプションか接続ダイアログの「本文取得行数」で行数を増やすと取得できます";

std::string CutNote(const char* format, int lines) {
    char text[512];
    std::snprintf(text, sizeof text, format, lines);
    return text;
}

// The header's logical lines: each line with its continuation lines, line
// ends removed.
std::vector<std::string> UnfoldedLines(const std::string& header) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        std::string line = header.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // A folded line keeps its leading blank when joined, so "a\r\n b" becomes "a b". One at
        // the very start has nothing to join and stands as a line of its own.
        const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (continuation && !lines.empty()) {
            lines.back() += line;
        } else {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

// Only name is lowered, and only A to Z, so wanted has to be given in lower case: "Date" and
// "DATE" both match "date".
bool IsNamed(const std::string& name, std::string_view wanted) {
    if (name.size() != wanted.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
        if (c != wanted[i]) return false;
    }
    return true;
}

// A header value for reading: a date on the sender's clock, when it can be
// read as one; any other value decoded.
std::string ReadableValue(const std::string& name, const std::string& value,
                          const CDeclaredCharset& declared) {
    if (IsNamed(name, "date")) {
        if (const std::optional<CMailDate> date = ReadMailDate(value)) return FormatMailDate(*date);
    }
    return PlainDisplayText(DecodeHeaderTextForDisplay(value, declared));
}

// A text of nothing but spaces and line feeds comes out empty, which ReadableMailText takes as no
// text at all.
std::string WithoutTrailingLineBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string LinesCutNote(int lines) {
    char text[512];
    std::snprintf(text, sizeof text, kLinesCutNote, lines);
    return Utf8ToSjis(text);
}

bool IsBodyCut(const CMailHeader& mail, const std::string& body, int requestedLines) {
    const auto lines = std::count(body.begin(), body.end(), '\n');
    if (lines < requestedLines) return false;
    if (mail.m_nSize <= 0) return true;
    // The 2 is the CR LF of the empty line between header and body. With a header of 500 octets
    // and a body of 1498, a size of 2000 means that all came; a size of 2600 means that the body
    // was cut.
    const size_t fetched = mail.m_strHeader.size() + 2 + body.size();
    return fetched < static_cast<size_t>(mail.m_nSize);
}

bool IsBodyCut(const CMailHeader& mail, int requestedLines) {
    return IsBodyCut(mail, mail.m_strBody, requestedLines);
}

std::string ReadableHeader(const std::string& rawHeader) {
    const CDeclaredCharset declared(rawHeader);
    std::string text;
    for (const std::string& line : UnfoldedLines(rawHeader)) {
        const size_t colon = line.find(':');
        // A header name holds no blank before its colon: "Date: x" has the colon at 4 and the
        // first blank at 5, so it is named; "a b: x" has a blank at 1 and is decoded as a whole
        // line.
        const bool named =
            colon != std::string::npos && colon > 0 && line.find_first_of(" \t") > colon;
        if (!named) {
            text += PlainDisplayText(DecodeHeaderTextForDisplay(line, declared)) + "\n";
            continue;
        }
        size_t value = line.find_first_not_of(" \t", colon + 1);
        // An empty value has to start at the line's end, since substr throws when given npos.
        if (value == std::string::npos) value = line.size();
        text += PlainDisplayText(line.substr(0, colon + 1)) + " " +
                ReadableValue(line.substr(0, colon), line.substr(value), declared) + "\n";
    }
    return text;
}

namespace {

// The text of a decoded body, HTML turned into text.
std::string BodyText(const CMimeBody& body, const HtmlToText& htmlToText) {
    std::string text = body.m_strText;
    // Without a converter the HTML source itself is shown; calling an empty std::function would
    // throw.
    if (body.m_bHtml) text = PlainDisplayText(htmlToText ? htmlToText(text) : text);
    return WithoutTrailingLineBreaks(std::move(text));
}

}  // namespace

std::string ReadableMailText(const CMailHeader& mail, const CReadableRequest& request,
                             const HtmlToText& htmlToText, bool* textNotReached) {
    if (textNotReached) *textNotReached = false;
    std::string text = ReadableHeader(mail.m_strHeader);
    if (!request.withBody) return text;
    text += "\n";
    const std::string& lines = request.body ? *request.body : mail.m_strBody;
    const bool cut = IsBodyCut(mail, lines, request.requestedLines);
    const CMimeBody body = DecodeMimeBody(mail.m_strHeader, lines, cut);
    const std::string bodyText = BodyText(body, htmlToText);
    if (!bodyText.empty()) text += bodyText + "\n";
    std::vector<std::string> closing = body.m_parts;
    closing.insert(closing.end(), body.m_notes.begin(), body.m_notes.end());
    if (cut && bodyText.empty()) {
        closing.push_back(CutNote(kNoTextYet, request.requestedLines) +
                          (request.moreOffered ? kFetchMore : kRaiseLines));
        if (textNotReached) *textNotReached = true;
    } else if (cut) {
        closing.push_back(
            CutNote(request.moreOffered ? kCutNoteOffering : kCutNote, request.requestedLines));
    }
    // A 0 in the request means that no line was cut and does not fall back to the record's count;
    // only a negative value does.
    const int linesCut = request.linesCut >= 0 ? request.linesCut : mail.m_nLinesCut;
    if (linesCut > 0) closing.push_back(SjisToUtf8(LinesCutNote(linesCut)));
    if (!closing.empty() && !bodyText.empty()) text += "\n";
    for (const std::string& line : closing) text += line + "\n";
    return text;
}

std::string ReadableMailText(const CMailHeader& mail, bool withBody, int requestedLines,
                             const HtmlToText& htmlToText) {
    return ReadableMailText(mail, {withBody, requestedLines, nullptr, false}, htmlToText);
}

bool ShowsEnoughText(const CMailHeader& mail, const std::string& body, int requestedLines,
                     int wantedLines) {
    const bool cut = IsBodyCut(mail, body, requestedLines);
    if (!cut) return true;
    const CMimeBody decoded = DecodeMimeBody(mail.m_strHeader, body, cut);
    if (decoded.m_strText.find_first_not_of(" \t\n") == std::string::npos) return false;
    const auto lines = std::count(decoded.m_strText.begin(), decoded.m_strText.end(), '\n');
    // A text that is not itself cut is enough however short it is; a cut one with 7 line feeds is
    // enough for a wantedLines of 5, but not of 10.
    return !decoded.m_bTextCut || lines >= wantedLines;
}
