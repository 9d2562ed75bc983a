// The sender of a message as the message list shows it, from a decoded From
// value: in CP932 as it always was, and for display in UTF-8 as people write
// senders.
#pragma once

#include <string>
#include <string_view>

#include "mail/DeclaredCharset.h"

enum class TextCode { kSjis, kUtf8 };

// One mailbox: "name  <address>" for both "name <address>" and
// "address (name)" (a "<" or "(" inside a quoted name is part of the name).
// When the name is empty (" <address>", "address ()") the bare address is
// shown; any other value is shown without its leading white space.
//
// Several mailboxes (separated by commas outside quotes, comments and angle
// brackets), or a group ("name: mailbox, ...;"), show the first mailbox so,
// followed by " 他n件" for the n others. A part without "@" or "<...>" is no
// mailbox of its own: it belongs to the next one ("Yamada, Taro <t@x>"). When
// the first mailbox shows as nothing, the whole value is read as one.
std::string FormatSenderText(std::string_view from, TextCode code);

// A raw From value for display, in UTF-8. A value with quotes, comments or
// angle brackets that reads as an address list (see ReadAddressList, read
// before its encoded words are decoded) shows its first mailbox as
// "name  <address>", or as the bare address when it has no name, and
// " 他n件" for the n others: "\"Taro Yamada\" <t@x>" is "Taro Yamada  <t@x>",
// "<postmaster@x>" is "postmaster@x", "<m@x> (Mail Delivery System)" is
// "Mail Delivery System  <m@x>". Any other value is decoded and shown as
// FormatSenderText shows it. declared: the message's charset, for raw 8-bit
// text.
std::string FormatSenderForReading(std::string_view rawFrom, const CDeclaredCharset& declared);
