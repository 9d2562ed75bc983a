/*
 * Gathers one message's octets up to the size given to Begin, and Record then splits them into
 * header lines and body; Begin comes first, as it resets what the last message left.
 */
#include "mailbox/WholeMessage.h"

#include <algorithm>
#include <list>

#include "fw/Text.h"

namespace {

const char kNothingCame[] = "メールを受け取れませんでした";
const char kSizeDiffers[] = "受け取った大きさがLISTの %ld バイトと違います";

}  // namespace

void CWholeMessage::Begin(int number, long size) {
    m_nNumber = number;
    m_nSize = size;
    m_strText.clear();
    m_bTooLong = false;
    // The cap keeps a huge announced size from reserving more than kMaxOctets.
    if (size > 0) m_strText.reserve(static_cast<size_t>(std::min<int64_t>(size, kMaxOctets)));
}

void CWholeMessage::Data(std::string_view bytes) {
    if (m_bTooLong) return;
    // Checked before appending: with size 10 and 8 octets held, 3 more drop everything, and later
    // calls are ignored.
    if (m_nSize < 0 || m_strText.size() + bytes.size() > static_cast<uint64_t>(m_nSize)) {
        m_bTooLong = true;
        m_strText.clear();
        m_strText.shrink_to_fit();
        return;
    }
    m_strText.append(bytes);
}

std::unique_ptr<CMailHeader> CWholeMessage::Record(std::string* failure) const {
    if (m_nSize < 0) {
        *failure = Sjis(kNothingCame);
        return nullptr;
    }
    // The flag matters for size 0, which the text emptied after an overflow would match.
    if (m_bTooLong || m_strText.size() != static_cast<uint64_t>(m_nSize)) {
        *failure = FormatSjis(kSizeDiffers, m_nSize);
        return nullptr;
    }
    std::list<std::string> headerLines;
    size_t start = 0;
    while (start < m_strText.size()) {
        const size_t lf = m_strText.find('\n', start);
        const size_t end = lf == std::string::npos ? m_strText.size() : lf + 1;
        // Tested only at line starts: "a\r\n\r\nb" gives header "a\r\n" and body "b".
        if (m_strText.compare(start, 2, "\r\n") == 0) {
            start += 2;
            break;
        }
        headerLines.push_back(m_strText.substr(start, end - start));
        start = end;
    }
    return std::make_unique<CMailHeader>(m_nNumber, static_cast<int32_t>(m_nSize), headerLines,
                                         m_strText.substr(start));
}
