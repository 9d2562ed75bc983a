#include "mail/FindFold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

std::string FoldForFind(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    icu::UnicodeString composed;
    if (U_SUCCESS(status)) composed = nfkc->normalize(text, status);
    if (U_FAILURE(status)) composed = text;
    icu::UnicodeString folded;
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        folded.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        i += U16_LENGTH(c);
    }
    std::string out;
    folded.toUTF8String(out);
    return out;
}

bool FoldedContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    return FoldForFind(haystack).find(FoldForFind(needle)) != std::string::npos;
}
