// Base64 content read line by line, for content that a mailer broke: a line
// with characters outside the alphabet, or one whose length puts the lines
// after it out of step, cannot be decoded without turning what follows into
// noise. Such lines are found, and left out of the decoding.
#pragma once

#include <string>
#include <string_view>

// True when a line of the content (white space aside) is not sound base64:
// letters of the alphabet in groups of four, at most two "=" at its end; the
// last line may be shorter.
bool IsBrokenBase64(std::string_view encoded);

// True when more than half of the lines of the content are sound base64 (or
// it has none); with fewer, the content was never base64, whatever its
// header says (a mailer labelled plain text so).
bool IsMostlySoundBase64(std::string_view encoded);

// The content decoded from its sound lines only.
std::string DecodeSoundBase64Lines(std::string_view encoded);
