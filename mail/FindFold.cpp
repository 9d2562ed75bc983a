/*
 * Reduces text to a form in which letter case and compatibility variants fall together, then
 * searches by plain substring. Both overloads take a short path for pure ASCII and otherwise go
 * through Folded, which composes first and folds case second. FoldedContains folds both sides
 * itself, so its callers pass text as it stands.
 */
#include "mail/FindFold.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

icu::UnicodeString Folded(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString composed;
    if (U_SUCCESS(status)) composed = nfkc->normalize(text, status);
    // When the normalizer cannot be had or fails, the text as given goes on to case folding, so a
    // search still works.
    if (U_FAILURE(status)) composed = text;
    icu::UnicodeString folded;
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        folded.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        // Steps by the code units of the character read, not of the folded one: 2 for a surrogate
        // pair, else 1.
        i += U16_LENGTH(c);
    }
    return folded;
}

}  // namespace

std::string FoldForFind(std::string_view utf8) {
    // ASCII is its own compatibility form: only the case changes.
    if (IsAscii(utf8)) {
        std::string lower(utf8);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return lower;
    }
    const icu::UnicodeString folded = Folded(icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))));
    std::string out;
    folded.toUTF8String(out);
    return out;
}

std::u16string FoldForFind(std::u16string_view utf16) {
    if (std::all_of(utf16.begin(), utf16.end(), [](char16_t c) { return c < 0x80; })) {
        std::u16string lower(utf16);
        for (char16_t& c : lower) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        return lower;
    }
    // This constructor borrows the buffer without copying it (false: not NUL-terminated), so the
    // text must stay in place until Folded returns.
    const icu::UnicodeString folded =
        Folded(icu::UnicodeString(false, utf16.data(), static_cast<int32_t>(utf16.size())));
    return std::u16string(folded.getBuffer(), static_cast<size_t>(folded.length()));
}

bool FoldedContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    return FoldForFind(haystack).find(FoldForFind(needle)) != std::string::npos;
}
