#include "mail/DisplayText.h"

#include "mail/DecodedText.h"
#include "mail/SenderText.h"

std::string DecodeHeaderTextForDisplay(const std::string& rawValue) {
    return DecodeHeaderValue(rawValue).utf8;
}

std::string FormatSenderForDisplay(const std::string& rawFrom) {
    return FormatSenderText(DecodeHeaderValue(rawFrom).utf8, TextCode::kUtf8);
}
