// CMailHeader from any header lines (the input split after each LF): the raw
// header is every byte received, the values carry no surrounding white space,
// and a record is the same mail as one built again from the same lines with
// another number and size.
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "mail/MailHeader.h"

namespace {

bool Trimmed(const std::string& value) {
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    return value.empty() || (kWhiteSpace.find(value.front()) == std::string_view::npos &&
                             kWhiteSpace.find(value.back()) == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::list<std::string> lines;
    for (size_t start = 0; start < input.size();) {
        size_t end = input.find('\n', start);
        end = end == std::string::npos ? input.size() : end + 1;
        lines.push_back(input.substr(start, end - start));
        start = end;
    }

    CMailHeader mail(1, static_cast<int32_t>(size), lines, "body\r\n");
    FUZZ_CHECK(mail.m_strHeader == input);
    FUZZ_CHECK(mail.m_strBody == "body\r\n");
    FUZZ_CHECK(!mail.m_bDelete);
    for (const std::string* value : {&mail.m_strSubject, &mail.m_strFrom, &mail.m_strTo,
                                     &mail.m_strDate, &mail.m_strMessageId}) {
        FUZZ_CHECK(Trimmed(*value));
    }

    CMailHeader again(2, -1, lines, "");
    FUZZ_CHECK(mail.IsSameMail(&again) && again.IsSameMail(&mail));
    FUZZ_CHECK(mail.m_bRead == again.m_bRead);
    return 0;
}
