// The record of a message fetched whole (RETR n), built as the record of the
// same message fetched with TOP n 1 is: from its header lines and its first
// body line, with the limits a TOP reply is read with. So a message fetched
// whole is compared with its listed record by exactly the same rule as one
// whose header alone was fetched again, and whatever else is done with its
// bytes (a copy, a file) is done with the message that was compared.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "mail/MailHeader.h"

class CRetrievedRecord {
public:
    // The most bytes of one line, line end included, as the server sends
    // it (dot-stuffed) that a TOP reply keeps whole; a longer line is kept
    // as its first kLineLimit - 2 bytes and CR LF, as TOP keeps it.
    static const size_t kLineLimit;

    // The message's bytes (dot-stuffing undone), in pieces cut anywhere.
    // Memory stays bounded: header lines up to CPop3::kMaxHeaderBytes, each
    // line kept as a TOP reply keeps it; what follows the first body line
    // is not looked at.
    void Add(std::string_view bytes);
    // The record of message number, of size octets by LIST.
    std::unique_ptr<CMailHeader> Record(int number, int32_t size) const;

private:
    void EndLine();

    std::list<std::string> m_headerLines;
    size_t m_nHeaderBytes = 0;
    std::string m_strLine;    // the line being read, up to kLineLimit bytes of it
    size_t m_nLineBytes = 0;  // the whole length of the line being read
    std::string m_strFirstBodyLine;
    bool m_bInHeader = true;
    bool m_bDone = false;  // the first body line is complete
};
