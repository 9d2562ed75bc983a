// The mailboxes of an address list (a From value) as a reader sees them,
// read leniently in the way of RFC 5322 and of the mailers that break it:
// quoted strings lose their quotes and backslashes, comments are not part
// of an address, a mailbox may come without a comma after the one before it.
// The structure is read before the encoded words are decoded, as mailers
// read it: a comma or a bracket inside a word is part of a name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CMailbox {
    std::string name;     // the display name, or the comments when it has none; may be empty
    std::string address;  // never empty; valid UTF-8 (an encoded word in it stays as written)
};

// The mailboxes of text, a value as DecodeHeaderStructure gives it (plain
// text in UTF-8, encoded words as they stand); names come out decoded:
// - "name <address>": the name is the words before the angle brackets, a
//   quoted string without its quotes and quoted-pair backslashes, comments
//   kept as written; "<address> (comment)" takes the comment as its name;
// - "address (comment)" and "local(comment)@domain(comment)": the address
//   without its comments, the comments (joined by a space) as the name;
//   a quoted name before an address without angle brackets is its name;
// - inside angle brackets comments, white space and a source route
//   ("@relay:") are not part of the address;
// - mailboxes are separated by commas, or follow each other ("Ann <a@x> Ben
//   <b@x>"); a part without an address ("Yamada, Taro <t@x>") belongs to the
//   next one; a group ("name: mailbox, ...;") gives its mailboxes.
// Nothing when text has none of quotes, comments and angle brackets (there
// is nothing to mend), or is no such list: a quote, comment or angle
// bracket left open, an empty address ("<>"), words without an address at
// the end or without quotes before a bare address, a group without
// mailboxes, or no mailbox at all.
std::optional<std::vector<CMailbox>> ReadAddressList(std::string_view text);
