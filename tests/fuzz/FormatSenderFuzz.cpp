// FormatSender on any value, raw and after DecodeHeaderText as the list uses
// it: the result never starts with white space and adds at most the three
// bytes "  <" and ">" in place of the separators it removes.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "mail/HeaderText.h"

namespace {

void Check(const std::string& from) {
    std::string sender = FormatSender(from);
    FUZZ_CHECK(sender.size() <= from.size() + 3);
    FUZZ_CHECK(sender.empty() ||
               std::string_view(" \t\n\v\f\r").find(sender[0]) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string from(reinterpret_cast<const char*>(data), size);
    Check(from);
    Check(DecodeHeaderText(from));
    return 0;
}
