// JisToSjis on any bytes: the output is never longer than the text (up to its
// first NUL), the C form never writes past strlen + 1 bytes, and the C and
// string forms agree. The display form differs from the katakana form only
// where it put the pair that names no character, in place of a pair.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "mail/JisToSjis.h"

namespace {

bool InJisRange(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

void CheckPair(unsigned char j1, unsigned char j2) {
    unsigned char s1 = j1;
    unsigned char s2 = j2;
    JisPairToSjis(&s1, &s2);
    if (!InJisRange(j1) || !InJisRange(j2)) {
        FUZZ_CHECK(s1 == j1 && s2 == j2);
        return;
    }
    FUZZ_CHECK((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF));
    FUZZ_CHECK(s2 >= 0x40 && s2 <= 0xFC && s2 != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t textLength = std::strlen(input.c_str());

    // Exactly the documented room, so that the sanitizer sees any overrun.
    auto dst = std::make_unique<char[]>(textLength + 1);
    JisToSjis(dst.get(), input.c_str());
    size_t outLength = std::strlen(dst.get());
    FUZZ_CHECK(outLength <= textLength);

    std::string out = JisToSjis(input);
    FUZZ_CHECK(out == std::string(dst.get(), outLength));

    const std::string katakana = JisToSjisWithKatakana(input);
    const std::string display = JisToSjisForDisplay(input);
    FUZZ_CHECK(display.size() == katakana.size());
    for (size_t i = 0; i < display.size(); ++i) {
        if (display[i] == katakana[i]) continue;
        // The pair may share its first byte with the pair it replaced.
        FUZZ_CHECK(display.compare(i, 2, kNoCharacterPair) == 0 ||
                   (i > 0 && display.compare(i - 1, 2, kNoCharacterPair) == 0));
    }

    if (size >= 2) CheckPair(data[0], data[1]);
    return 0;
}
