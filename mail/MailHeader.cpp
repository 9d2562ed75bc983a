#include "mail/MailHeader.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool IsContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The line without its line end (CR LF, or a lone CR or LF).
std::string_view WithoutLineEnd(const std::string& line) {
    std::string_view text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The header name of a line ("subject" for "Subject: x"), in lower case, and
// the rest of the line after the colon; an empty name when the line has no
// colon or starts with white space.
std::string HeaderName(std::string_view line, std::string_view& value) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || kWhiteSpace.find(line[0]) != line.npos) {
        return {};
    }
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), ToLower);
    value = line.substr(colon + 1);
    return name;
}

std::string Trimmed(std::string value) {
    size_t last = value.find_last_not_of(kWhiteSpace);
    value.erase(last == std::string::npos ? 0 : last + 1);
    value.erase(0, value.find_first_not_of(kWhiteSpace));
    return value;
}

bool IsKnownHeader(const std::string& name) {
    return name == "subject" || name == "from" || name == "to" || name == "date" ||
           name == "message-id" || name == "status";
}

}  // namespace

CMailHeader::CMailHeader(int number, int32_t size, const std::list<std::string>& headerLines,
                         const std::string& body)
    : m_strBody(body),
      m_strFirstBodyLine(body.substr(0, body.find('\n') == std::string::npos ? body.size()
                                                                             : body.find('\n') + 1)),
      m_nNumber(number),
      m_nSize(size) {
    // A header is taken once its last continuation line has been seen.
    std::string name;
    std::string value;
    for (const std::string& line : headerLines) {
        m_strHeader += line;
        if (IsContinuation(line)) {
            if (!name.empty()) value += WithoutLineEnd(line);
            continue;
        }
        TakeHeader(name, value);
        std::string_view rest;
        name = HeaderName(WithoutLineEnd(line), rest);
        if (!IsKnownHeader(name)) name.clear();
        value = rest;
    }
    TakeHeader(name, value);
}

CMailHeader::~CMailHeader() = default;

// Sets the field of a recognised header from its unfolded value. An empty
// value leaves the field as it was; the last occurrence of a header wins.
void CMailHeader::TakeHeader(const std::string& name, std::string value) {
    if (name.empty()) return;
    value = Trimmed(std::move(value));
    if (value.empty()) return;
    if (name == "subject") {
        m_strSubject = value;
    } else if (name == "from") {
        m_strFrom = value;
    } else if (name == "to") {
        m_strTo = value;
    } else if (name == "date") {
        m_strDate = value;
    } else if (name == "message-id") {
        m_strMessageId = value;
    } else if (name == "status") {
        // Only RO (in any letter case) marks the message read; nothing clears it.
        std::transform(value.begin(), value.end(), value.begin(), ToUpper);
        if (value == "RO") m_bRead = true;
    }
}

bool CMailHeader::IsSameMail(const CMailHeader* other) const {
    if (other == nullptr) return false;
    return m_strMessageId == other->m_strMessageId && m_strSubject == other->m_strSubject &&
           m_strFrom == other->m_strFrom && m_strTo == other->m_strTo &&
           m_strDate == other->m_strDate;
}
