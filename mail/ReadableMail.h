// The readable form of a message for the preview: header lines unfolded with
// their encoded words decoded, and the body decoded by MIME (see MimeBody.h),
// in UTF-8 with "\n" line ends. HTML is turned into plain text by the caller,
// which has the means for it.
#pragma once

#include <functional>
#include <string>

class CMailHeader;

using HtmlToText = std::function<std::string(const std::string& html)>;

// True when the message may go on beyond the fetched body: as many lines came
// as were asked for, and fewer octets than LIST gave (when it gave a size).
bool IsBodyCut(const CMailHeader& mail, int requestedLines);

// Every header line, continuation lines joined to it, as "Name: value\n" with
// the value decoded for display (raw 8-bit text first in the charset of the
// header's Content-Type), a date on the sender's clock.
std::string ReadableHeader(const std::string& rawHeader);

// The readable header and, withBody, an empty line and the decoded body: its
// text, one line for each other part, notes on what could not be decoded,
// and, when the body was cut by the line count, a line saying so.
std::string ReadableMailText(const CMailHeader& mail, bool withBody, int requestedLines,
                             const HtmlToText& htmlToText);
