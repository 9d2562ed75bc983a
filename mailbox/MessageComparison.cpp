/*
 * Decides whether two records describe one message by comparing the header fields first and then
 * the size, header text and first body line. Status lines are cut from both headers, and their
 * bytes from both sizes, before comparing, so a message that was merely marked read still agrees
 * with its earlier record.
 */
#include "mailbox/MessageComparison.h"

#include <array>
#include <cstdint>

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, independent of the locale.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The size of a message without its status lines.
int64_t SizeWithoutStatusLines(const CMailHeader& record) {
    // With 12 bytes of status lines in the header, a size of 1012 counts as 1000.
    const size_t status =
        record.m_strHeader.size() - HeaderWithoutStatusLines(record.m_strHeader).size();
    return static_cast<int64_t>(record.m_nSize) - static_cast<int64_t>(status);
}

bool ContentAgrees(const CMailHeader& a, const CMailHeader& b) {
    if (SizeWithoutStatusLines(a) != SizeWithoutStatusLines(b)) return false;
    if (HeaderWithoutStatusLines(a.m_strHeader) != HeaderWithoutStatusLines(b.m_strHeader)) {
        return false;
    }
    return a.m_strFirstBodyLine == b.m_strFirstBodyLine;
}

}  // namespace

CComparison CompareWithListed(const CMailHeader& listed, const CMailHeader& fetched) {
    if (!listed.IsSameMail(&fetched)) return CComparison::Changed;
    return ContentAgrees(listed, fetched) ? CComparison::Same : CComparison::ContentDiffers;
}

bool IsSameListedMessage(const CMailHeader& a, const CMailHeader& b) {
    return a.IsSameMail(&b) && ContentAgrees(a, b);
}

bool IsStatusHeaderName(std::string_view name) {
    static constexpr std::array<std::string_view, 4> kNames = {"status", "x-status", "x-keywords",
                                                               "x-uid"};
    for (std::string_view known : kNames) {
        if (EqualsIgnoringCase(name, known)) return true;
    }
    return false;
}

std::string HeaderWithoutStatusLines(const std::string& header) {
    std::string kept;
    // Carries over from line to line, so that the folded continuation of a dropped status line is
    // dropped with it.
    bool skipping = false;
    size_t start = 0;
    while (start < header.size()) {
        size_t lf = header.find('\n', start);
        size_t end = lf == std::string::npos ? header.size() : lf + 1;
        std::string_view line(header.data() + start, end - start);
        const bool continuation = line[0] == ' ' || line[0] == '\t';
        if (!continuation) {
            // The name must end right at the colon: "Status : RO" is kept, and so is a line with
            // no colon.
            size_t colon = line.find(':');
            skipping = colon != std::string_view::npos && IsStatusHeaderName(line.substr(0, colon));
        }
        if (!skipping) kept.append(line);
        start = end;
    }
    return kept;
}

std::string FirstBodyLine(const std::string& body) {
    size_t lf = body.find('\n');
    return lf == std::string::npos ? body : body.substr(0, lf + 1);
}
