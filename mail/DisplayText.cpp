/*
 * Forwards each display request to its decoder: DecodeHeaderToUtf8 for a header value,
 * FormatSenderForReading for a From value.
 */
#include "mail/DisplayText.h"

#include "mail/DecodedText.h"
#include "mail/SenderText.h"

std::string DecodeHeaderTextForDisplay(const std::string& rawValue,
                                       const CDeclaredCharset& declared) {
    return DecodeHeaderToUtf8(rawValue, declared);
}

std::string FormatSenderForDisplay(const std::string& rawFrom, const CDeclaredCharset& declared) {
    return FormatSenderForReading(rawFrom, declared);
}
