// Whether the message now at a number is still the message a record of the
// listing describes. Pure decisions over two records: the listed one and the
// one just fetched (LIST j and TOP j 1) for the deletion.
//
// With a usable unique-id the server has already named the message; its
// header must still agree (IsSameMail), so that a message edited in place
// under the same id is not taken for the listed one.
//
// Without one, the number alone says nothing once another client changed the
// mailbox, and two messages can agree in all five fields (a mail delivered
// twice, alert mail without Message-ID sent in the same second, mail with
// none of the five headers), also when one of them arrived after the
// listing. So the content must agree as well: the size and the whole header,
// both apart from the server's status lines, and the first body line.
#pragma once

#include <string>
#include <string_view>

#include "mail/MailHeader.h"

enum class CComparison {
    Same,             // delete it
    Changed,          // the five fields differ: another message, or edited
    NotIdentifiable,  // the five fields agree, the content does not (or is unknown)
};

// listedBodyLines: the body lines the listing asked for; with none, the
// first body line of the listed message is unknown, and only a message
// without a body can then agree.
CComparison CompareWithListed(const CMailHeader& listed, const CMailHeader& fetched, bool byId,
                              int listedBodyLines);

// True for the header lines a server rewrites by itself as it marks a
// message seen or keeps its own books: Status, X-Status, X-Keywords, X-UID
// (the name compared without regard to case).
bool IsStatusHeaderName(std::string_view name);
// The header text without the status lines (continuation lines included).
std::string HeaderWithoutStatusLines(const std::string& header);
// The first line of a body text, line end included; empty for an empty body.
std::string FirstBodyLine(const std::string& body);
