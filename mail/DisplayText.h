// Header text for display in UTF-8, every character as it is. The CP932
// texts of the program (DecodeHeaderText, FormatSender) are read the same
// way, and stay as they always were where the display reads better (see
// mail/DecodedText.h): a character without a CP932 form is the geta mark
// there and itself here.
#pragma once

#include <string>

#include "mail/DeclaredCharset.h"

// A raw header value (as in the record's header text, encoded words and all)
// decoded to UTF-8 for display, every character as it is. declared: the
// charset the message's Content-Type names, for raw 8-bit text.
std::string DecodeHeaderTextForDisplay(const std::string& rawValue,
                                       const CDeclaredCharset& declared = {});

// A raw From value as the list's sender column shows it, in UTF-8: decoded,
// then the first mailbox as a reader expects it, " 他n件" for more (see
// FormatSenderForReading).
std::string FormatSenderForDisplay(const std::string& rawFrom,
                                   const CDeclaredCharset& declared = {});
