// Base64 (RFC 4648) as the login mechanisms exchange it.
#pragma once

#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);
// Strict decoding: the alphabet, padding only at the end, a length that is
// a multiple of four; false (out unchanged) otherwise. Empty text decodes to
// nothing.
bool Base64Decode(std::string_view text, std::string& out);
