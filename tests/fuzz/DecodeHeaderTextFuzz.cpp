// DecodeHeaderText, its display form and its pieces on any header value.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "mail/CodePage.h"
#include "mail/DisplayText.h"
#include "mail/HeaderText.h"
#include "mail/JisToSjis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string value(reinterpret_cast<const char*>(data), size);

    std::string text = DecodeHeaderText(value);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    std::string display = DecodeHeaderTextForDisplay(value);
    FUZZ_CHECK(display.find('\0') == std::string::npos);
    FUZZ_CHECK(IsValidUtf8(display));

    // JisToSjisString is the conversion cut to the limit, giving up at most
    // the first byte of a character that would not fit.
    std::string piece = JisToSjisString(value);
    std::string full = JisToSjis(value);
    FUZZ_CHECK(piece.size() <= kHeaderPieceLimit);
    FUZZ_CHECK(full.compare(0, piece.size(), piece) == 0);
    FUZZ_CHECK(piece.size() == full.size() || piece.size() + 1 >= kHeaderPieceLimit);

    for (const std::string& bytes : {DecodeBase64(value), DecodeQuotedPrintable(value)}) {
        FUZZ_CHECK(bytes.size() <= kHeaderPieceLimit);
        FUZZ_CHECK(bytes.find('\0') == std::string::npos);
    }
    return 0;
}
