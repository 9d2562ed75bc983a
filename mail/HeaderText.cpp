/*
 * Binds the general header decoders to Shift_JIS output, the header piece limit and the stop at
 * NUL; only the cutting of over-long text is worked out here.
 */
#include "mail/HeaderText.h"

#include <algorithm>

#include "mail/CodePage.h"
#include "mail/DecodedText.h"
#include "mail/EncodedWords.h"
#include "mail/JisToSjis.h"
#include "mail/SenderText.h"

size_t SjisCutLength(std::string_view sjis, size_t limit) {
    if (sjis.size() <= limit) return sjis.size();
    size_t pos = 0;
    while (pos < limit) {
        size_t width = SjisCharWidth(sjis, pos);
        // A character that would cross the limit is left out whole: at limit 256 with pos 255, a
        // two-byte character would end at 257, so the cut stays at 255.
        if (pos + width > limit) break;
        pos += width;
    }
    return pos;
}

std::string JisToSjisString(const std::string& text) {
    std::string sjis = JisToSjis(text);
    sjis.resize(SjisCutLength(sjis, kHeaderPieceLimit));
    return sjis;
}

std::string DecodeBase64(const std::string& text) {
    return DecodeBase64Bytes(text, kHeaderPieceLimit, NulByte::kEnds);
}

std::string DecodeQuotedPrintable(const std::string& text) {
    return DecodeQuotedPrintableBytes(text, kHeaderPieceLimit, NulByte::kEnds);
}

std::string DecodeHeaderText(const std::string& value) { return DecodeHeaderToSjis(value); }

std::string FormatSender(const std::string& from) {
    return FormatSenderText(from, TextCode::kSjis);
}
