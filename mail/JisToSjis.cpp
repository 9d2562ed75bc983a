#include "mail/JisToSjis.h"

#include <cstddef>
#include <cstring>

#include "mail/CodePage.h"

namespace {

constexpr unsigned char kEsc = 0x1B;

bool IsEucByte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

// Reads the source up to its end or its first NUL byte, whichever comes
// first; past that point every byte reads as NUL.
class Source {
public:
    Source(const char* text, size_t length)
        : m_pText(reinterpret_cast<const unsigned char*>(text)), m_nLength(length) {}

    unsigned char At(size_t pos) const { return pos < m_nLength ? m_pText[pos] : 0; }

private:
    const unsigned char* m_pText;
    size_t m_nLength;
};

enum class Mode { kSingleByte, kDoubleByte, kKatakana };

// An escape at pos: the number of bytes it takes (3 for a known sequence,
// else 1 for the ESC alone) and the mode after it. ESC ( I (JIS X 0201
// katakana) is known only when katakana is true.
size_t ReadEscape(const Source& src, size_t pos, bool katakana, Mode& mode) {
    unsigned char b1 = src.At(pos + 1);
    if (b1 != '(' && b1 != '$') return 1;
    unsigned char b2 = src.At(pos + 2);
    if (b1 == '(' && (b2 == 'B' || b2 == 'H' || b2 == 'J')) {
        mode = Mode::kSingleByte;
        return 3;
    }
    if (b1 == '(' && b2 == 'I' && katakana) {
        mode = Mode::kKatakana;
        return 3;
    }
    if (b1 == '$' && (b2 == 'B' || b2 == '@')) {
        mode = Mode::kDoubleByte;
        return 3;
    }
    return 1;
}

// In katakana mode, 0x21-0x5F stand for the half-width katakana that CP932
// writes as 0xA1-0xDF.
unsigned char SingleByte(unsigned char c, Mode mode) {
    return (mode == Mode::kKatakana && c >= 0x21 && c <= 0x5F) ? c + 0x80 : c;
}

struct Options {
    bool katakana = false;  // ESC ( I switches to JIS X 0201 katakana
    bool display = false;   // a pair without a character becomes kNoCharacterPair
};

// The last row of JIS X 0208 (84); the rows after it are the vendors' and
// carriers' own (IBM kanji as NEC placed them, au's emoji).
constexpr unsigned char kLastJisRow = 0x74;

// The conversion proper; writes at most as many bytes as it reads and
// returns the number written (no terminator).
size_t Convert(const Source& src, char* dst, Options options) {
    const bool katakana = options.katakana;
    auto* out = reinterpret_cast<unsigned char*>(dst);
    size_t n = 0;
    Mode mode = Mode::kSingleByte;
    size_t pos = 0;
    for (;;) {
        unsigned char c = src.At(pos);
        if (c == 0) break;
        if (c == kEsc) {
            pos += ReadEscape(src, pos, katakana, mode);
            continue;
        }
        bool euc = IsEucByte(c);
        if (!euc && mode != Mode::kDoubleByte) {
            out[n++] = SingleByte(c, mode);
            ++pos;
            continue;
        }
        unsigned char d = src.At(pos + 1);
        if (d == 0) break;  // a pair cut short by the end is dropped
        pos += 2;
        if (euc && !IsEucByte(d)) {
            out[n++] = c;
            out[n++] = d;
            continue;
        }
        if (euc) {
            c &= 0x7F;
            d &= 0x7F;
        }
        const unsigned char row = c;
        const bool jis = c >= 0x21 && c <= 0x7E && d >= 0x21 && d <= 0x7E;
        JisPairToSjis(&c, &d);
        if (options.display && jis && (row > kLastJisRow || !IsCp932Pair(c, d))) {
            c = static_cast<unsigned char>(kNoCharacterPair[0]);
            d = static_cast<unsigned char>(kNoCharacterPair[1]);
        }
        out[n++] = c;
        out[n++] = d;
    }
    return n;
}

std::string ConvertString(std::string_view src, Options options) {
    std::string out(src.size(), '\0');
    out.resize(Convert(Source(src.data(), src.size()), out.data(), options));
    return out;
}

}  // namespace

void JisPairToSjis(unsigned char* first, unsigned char* second) {
    unsigned int j1 = *first;
    unsigned int j2 = *second;
    if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return;
    if (j1 % 2 == 1) {
        j2 += j2 < 0x60 ? 0x1F : 0x20;
    } else {
        j2 += 0x7E;
    }
    j1 = j1 < 0x5F ? (j1 + 0xE1) / 2 : (j1 + 0x161) / 2;
    *first = static_cast<unsigned char>(j1);
    *second = static_cast<unsigned char>(j2);
}

void JisToSjis(char* dst, const char* src) {
    size_t n = Convert(Source(src, std::strlen(src)), dst, {});
    dst[n] = '\0';
}

std::string JisToSjis(std::string_view src) { return ConvertString(src, {}); }

std::string JisToSjisWithKatakana(std::string_view src) { return ConvertString(src, {true}); }

std::string JisToSjisForDisplay(std::string_view src) { return ConvertString(src, {true, true}); }
