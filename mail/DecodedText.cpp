#include "mail/DecodedText.h"

#include <algorithm>
#include <iterator>

#include "mail/CodePage.h"
#include "mail/EncodedWords.h"
#include "mail/HeaderText.h"
#include "mail/JisToSjis.h"

namespace {

constexpr char kEsc = '\x1B';

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

struct DecodedText {
    std::string utf8;
    std::string sjis;
};

// Text known as CP932: it ends at its first NUL and is cut to the limit.
DecodedText FromSjis(std::string sjis, size_t limit) {
    sjis.resize(std::min(sjis.size(), sjis.find('\0')));
    sjis.resize(SjisCutLength(sjis, limit));
    std::string utf8 = SjisToUtf8(sjis);
    return {std::move(utf8), std::move(sjis)};
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF

// Valid UTF-8 text: it ends at its first NUL and loses its byte order marks
// (each UTF-16 word may begin with one); its CP932 form is cut to the limit
// and the UTF-8 text after the same number of characters (each character has
// one CP932 form, its own or the geta mark).
DecodedText FromUtf8(std::string utf8, size_t limit) {
    utf8.resize(std::min(utf8.size(), utf8.find('\0')));
    for (size_t bom; (bom = utf8.find(kByteOrderMark)) != std::string::npos;) {
        utf8.erase(bom, kByteOrderMark.size());
    }
    std::string sjis = Utf8ToSjis(utf8);
    size_t cut = SjisCutLength(sjis, limit);
    if (cut < sjis.size()) {
        size_t characters = 0;
        for (size_t pos = 0; pos < cut; pos += SjisCharWidth(sjis, pos)) ++characters;
        size_t end = 0;
        for (; end < utf8.size(); ++end) {
            if (!IsUtf8Continuation(utf8[end]) && characters-- == 0) break;
        }
        utf8.resize(end);
        sjis.resize(cut);
    }
    return {std::move(utf8), std::move(sjis)};
}

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

// Whether every byte 0x80 and above in text belongs to an EUC-JP character
// (0xA1-0xFE pairs, 0x8E with a half-width katakana, 0x8F with a JIS X 0212
// pair), and whether a 0x8E or 0x8F character is among them.
bool IsEucJp(std::string_view text, bool& withSingleShift) {
    withSingleShift = false;
    auto at = [&text](size_t pos) {
        return pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0;
    };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = at(i);
        if (c < 0x80) {
            ++i;
        } else if (InRange(c, 0xA1, 0xFE) && InRange(at(i + 1), 0xA1, 0xFE)) {
            i += 2;
        } else if (c == 0x8E && InRange(at(i + 1), 0xA1, 0xDF)) {
            withSingleShift = true;
            i += 2;
        } else if (c == 0x8F && InRange(at(i + 1), 0xA1, 0xFE) && InRange(at(i + 2), 0xA1, 0xFE)) {
            withSingleShift = true;
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// Whether text is a sequence of Shift_JIS characters: ASCII, half-width
// katakana, and lead bytes with their trail bytes.
bool IsShiftJis(std::string_view text) {
    for (size_t i = 0; i < text.size(); i += SjisCharWidth(text, i)) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && !InRange(c, 0xA1, 0xDF) && SjisCharWidth(text, i) != 2) return false;
    }
    return true;
}

// How plain text (outside encoded words) is read, as its bytes show.
enum class PlainReading { kUtf8, kEucJp, kShiftJis, kJis };

PlainReading ReadingOf(std::string_view text, bool& eightBitWithoutEsc) {
    const bool eight = std::any_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    eightBitWithoutEsc = eight && text.find(kEsc) == std::string_view::npos;
    if (eightBitWithoutEsc) {
        if (IsValidUtf8(text)) return PlainReading::kUtf8;
        bool singleShift = false;
        const bool euc = IsEucJp(text, singleShift);
        if (euc && singleShift) return PlainReading::kEucJp;
        if (!euc && IsShiftJis(text)) return PlainReading::kShiftJis;
    }
    return PlainReading::kJis;
}

bool IsSjisCharset(const std::string& name) {
    static const std::string_view names[] = {"shift_jis",   "shift-jis",  "sjis",     "x-sjis",
                                             "x-shift_jis", "csshiftjis", "ms_kanji", "cp932",
                                             "windows-31j", "ms932"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool IsJisCharset(const std::string& name) {
    return name.empty() || name == "iso-2022-jp" || name == "iso-2022-jp-1" ||
           name == "iso-2022-jp-2" || name == "iso-2022-jp-3";
}

// The CP932 form of each piece, as it always was.

std::string PlainToSjis(const std::string& text) {
    bool eight = false;
    std::string utf8;
    switch (ReadingOf(text, eight)) {
        case PlainReading::kUtf8:
            return FromUtf8(text, kHeaderPieceLimit).sjis;
        case PlainReading::kEucJp:
            if (CharsetToUtf8("euc-jp", text, utf8)) {
                return FromUtf8(std::move(utf8), kHeaderPieceLimit).sjis;
            }
            break;
        case PlainReading::kShiftJis:
            return FromSjis(text, kHeaderPieceLimit).sjis;
        case PlainReading::kJis:
            break;
    }
    return FromSjis(JisToSjisWithKatakana(text), kHeaderPieceLimit).sjis;
}

std::string WordsToSjis(const HeaderPiece& piece) {
    const size_t limit = kHeaderPieceLimit * piece.words;
    const std::string name = SystemCharsetName(piece.charset);
    if (IsSjisCharset(name)) return FromSjis(piece.bytes, limit).sjis;
    std::string utf8;
    if (!IsJisCharset(name) && CharsetToUtf8(name, piece.bytes, utf8)) {
        return FromUtf8(std::move(utf8), limit).sjis;
    }
    return FromSjis(JisToSjisWithKatakana(piece.bytes), limit).sjis;
}

// The display form of each piece.

std::string PlainToUtf8(const std::string& text, const CDeclaredCharset& declared) {
    bool eightBitWithoutEsc = false;
    const PlainReading reading = ReadingOf(text, eightBitWithoutEsc);
    std::string utf8;
    if (reading != PlainReading::kUtf8 && eightBitWithoutEsc && !declared.Name().empty()) {
        bool complete = false;
        if (CharsetToDisplayUtf8(declared.Name(), text, utf8, &complete) && complete) {
            return FromUtf8(std::move(utf8), kHeaderPieceLimit).utf8;
        }
    }
    switch (reading) {
        case PlainReading::kUtf8:
            return FromUtf8(text, kHeaderPieceLimit).utf8;
        case PlainReading::kEucJp:
            if (CharsetToDisplayUtf8("euc-jp", text, utf8)) {
                return FromUtf8(std::move(utf8), kHeaderPieceLimit).utf8;
            }
            break;
        case PlainReading::kShiftJis:
            return FromSjis(text, kHeaderPieceLimit).utf8;
        case PlainReading::kJis:
            break;
    }
    return FromSjis(JisToSjisForDisplay(text), kHeaderPieceLimit).utf8;
}

std::string WordsToUtf8(const HeaderPiece& piece) {
    const size_t limit = kHeaderPieceLimit * piece.words;
    const std::string name = SystemCharsetName(piece.charset);
    if (IsSjisCharset(name)) return FromSjis(piece.bytes, limit).utf8;
    std::string utf8;
    if (!IsJisCharset(name) && CharsetToDisplayUtf8(name, piece.bytes, utf8)) {
        return FromUtf8(std::move(utf8), limit).utf8;
    }
    return FromSjis(JisToSjisForDisplay(piece.bytes), limit).utf8;
}

}  // namespace

std::string DecodeHeaderToSjis(std::string_view value) {
    std::string sjis;
    for (const HeaderPiece& piece : SplitEncodedWords(value)) {
        sjis += piece.word ? WordsToSjis(piece) : PlainToSjis(piece.bytes);
    }
    return sjis;
}

std::string DecodeHeaderToUtf8(std::string_view value, const CDeclaredCharset& declared) {
    std::string utf8;
    for (const HeaderPiece& piece : SplitEncodedWords(value)) {
        utf8 += piece.word ? WordsToUtf8(piece) : PlainToUtf8(piece.bytes, declared);
    }
    return utf8;
}

std::string DecodeHeaderStructure(std::string_view value, const CDeclaredCharset& declared) {
    std::string structure;
    for (const HeaderPiece& piece : SplitEncodedWords(value)) {
        structure += piece.word ? std::string(value.substr(piece.begin, piece.end - piece.begin))
                                : PlainToUtf8(piece.bytes, declared);
    }
    return structure;
}
