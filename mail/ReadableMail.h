// The readable form of a message for the preview: header lines unfolded with
// their encoded words decoded, and the body decoded by MIME (see MimeBody.h),
// in UTF-8 with "\n" line ends. HTML is turned into plain text by the caller,
// which has the means for it.
#pragma once

#include <functional>
#include <string>

class CMailHeader;

using HtmlToText = std::function<std::string(const std::string& html)>;

// The note that lines of the message were kept cut (m_nLinesCut), CP932.
std::string LinesCutNote(int lines);

// True when the message may go on beyond the fetched body: as many lines came
// as were asked for, and fewer octets than LIST gave (when it gave a size).
// body: the body lines fetched (the record's own, or more fetched later).
bool IsBodyCut(const CMailHeader& mail, const std::string& body, int requestedLines);
bool IsBodyCut(const CMailHeader& mail, int requestedLines);

// Every header line, continuation lines joined to it, as "Name: value\n" with
// the value decoded for display (raw 8-bit text first in the charset of the
// header's Content-Type), a date on the sender's clock.
std::string ReadableHeader(const std::string& rawHeader);

// What the readable text is made of.
struct CReadableRequest {
    bool withBody = false;
    // The body lines TOP asked for, and the lines themselves: the record's
    // own when body is null.
    int requestedLines = 0;
    const std::string* body = nullptr;
    // 続きを取得 can fetch more lines of this message.
    bool moreOffered = false;
    // Lines kept cut for their length among them; -1: the record's count.
    int linesCut = -1;
};

// The readable header and, withBody, an empty line and the decoded body: its
// text, one line for each other part, notes on what could not be decoded,
// and, when the body was cut by the line count, a line saying so, which
// names 続きを取得 (Ctrl+L) when that can fetch more; when the lines ended
// inside the MIME structure, before any text, the line says that.
// *textNotReached, when given, tells that case.
std::string ReadableMailText(const CMailHeader& mail, const CReadableRequest& request,
                             const HtmlToText& htmlToText, bool* textNotReached = nullptr);
// The same with the record's own lines, nothing offered.
std::string ReadableMailText(const CMailHeader& mail, bool withBody, int requestedLines,
                             const HtmlToText& htmlToText);

// Whether body (requestedLines asked for) shows enough of the message's text
// to read: the whole message came, or its text did, or at least wantedLines
// lines of it.
bool ShowsEnoughText(const CMailHeader& mail, const std::string& body, int requestedLines,
                     int wantedLines);
