// FormatSender on any value, raw and after DecodeHeaderText: the result never
// starts with white space and adds at most the three bytes "  <" and ">" in
// place of the separators it removes, and " 他n件" when it leaves out other
// mailboxes. The list's own form, FormatSenderForDisplay, is valid UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "mail/CodePage.h"
#include "mail/DisplayText.h"
#include "mail/HeaderText.h"

namespace {

void Check(const std::string& from) {
    std::string sender = FormatSender(from);
    const size_t others = 5 + std::to_string(from.size()).size();  // " 他n件" in CP932
    FUZZ_CHECK(sender.size() <= from.size() + 3 + others);
    FUZZ_CHECK(sender.empty() ||
               std::string_view(" \t\n\v\f\r").find(sender[0]) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string from(reinterpret_cast<const char*>(data), size);
    Check(from);
    Check(DecodeHeaderText(from));
    FUZZ_CHECK(IsValidUtf8(FormatSenderForDisplay(from)));
    return 0;
}
