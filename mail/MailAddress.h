// The address part of a From: value, for telling whether two messages come
// from the same sender.
#pragma once

#include <string>
#include <string_view>

// The address of a raw From value, in ASCII lower case: what stands between
// the last "<" and ">" outside quotes and comments ("Name <a@b>"), or else
// the value without its comments ("a@b (Name)"), trimmed. Empty when there
// is none.
std::string SenderAddress(std::string_view from);
