#include "mailbox/RetrievedRecord.h"

#include <algorithm>

#include "net/Pop3.h"

const size_t CRetrievedRecord::kLineLimit = CPop3::kMaxLineBytes;

void CRetrievedRecord::Add(std::string_view bytes) {
    while (!bytes.empty() && !m_bDone) {
        const size_t lf = bytes.find('\n');
        const size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        const size_t room = kLineLimit - std::min(kLineLimit, m_strLine.size());
        m_strLine.append(bytes.substr(0, std::min(end, room)));
        m_nLineBytes += end;
        bytes.remove_prefix(end);
        if (lf != std::string_view::npos) EndLine();
    }
}

// The rules of a TOP reply's lines: the header up to the first line that
// begins with CR LF (which is stored nowhere), header lines kept while they
// fit in kMaxHeaderBytes and none after the first that did not, then the
// first body line.
void CRetrievedRecord::EndLine() {
    std::string line;
    line.swap(m_strLine);
    // On the wire a line that begins with a dot has one more; a line too
    // long for a TOP reply is kept as its first bytes there, and CR LF.
    const size_t stuffed = line.starts_with('.') ? 1 : 0;
    const size_t kept = kLineLimit - 2 - stuffed;
    if (m_nLineBytes > kept) {
        line.resize(kept);
        line += "\r\n";
    }
    m_nLineBytes = 0;
    if (!m_bInHeader) {
        m_strFirstBodyLine = std::move(line);
        m_bDone = true;
    } else if (line.starts_with("\r\n")) {
        m_bInHeader = false;
    } else if (m_nHeaderBytes + line.size() <= CPop3::kMaxHeaderBytes) {
        m_nHeaderBytes += line.size();
        m_headerLines.push_back(std::move(line));
    } else {
        m_nHeaderBytes = CPop3::kMaxHeaderBytes + 1;
    }
}

std::unique_ptr<CMailHeader> CRetrievedRecord::Record(int number, int32_t size) const {
    // A last line without its line end counts as a line.
    CRetrievedRecord whole = *this;
    if (!whole.m_strLine.empty()) whole.EndLine();
    return std::make_unique<CMailHeader>(number, size, whole.m_headerLines,
                                         whole.m_strFirstBodyLine);
}
