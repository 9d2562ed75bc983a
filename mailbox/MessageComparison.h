// Whether the message now at a number is still the message a record of the
// listing describes. Pure decisions over two records: the listed one and the
// one just fetched (LIST j and TOP j 1) for the deletion, or the records of
// two listings.
//
// Neither a number nor a unique-id is proof: numbers move when another
// client deletes, and servers give a listed id to another message (ids that
// are message numbers, ids made from the header, a maildir file name used
// again). Two messages can also agree in all five fields (a mail delivered
// twice, alert mail without Message-ID sent in the same second, mail with
// none of the five headers). So besides the five fields (IsSameMail) the
// content must agree: the size and the whole header, both apart from the
// server's status lines, and the first body line. A message whose header the
// server rewrote in other lines is therefore taken for another one and kept.
#pragma once

#include <string>
#include <string_view>

#include "mail/MailHeader.h"

enum class CComparison {
    Same,            // the same message
    Changed,         // the five fields differ: another message, or edited
    ContentDiffers,  // the five fields agree, the content does not (or is unknown)
};

CComparison CompareWithListed(const CMailHeader& listed, const CMailHeader& fetched);
// Two records of the same message (two listings of it): the five fields and
// the content.
bool IsSameListedMessage(const CMailHeader& a, const CMailHeader& b);

// True for the header lines a server rewrites by itself as it marks a
// message seen or keeps its own books: Status, X-Status, X-Keywords, X-UID
// (the name compared without regard to case).
bool IsStatusHeaderName(std::string_view name);
// The header text without the status lines (continuation lines included).
std::string HeaderWithoutStatusLines(const std::string& header);
// The first line of a body text, line end included; empty for an empty body.
std::string FirstBodyLine(const std::string& body);
