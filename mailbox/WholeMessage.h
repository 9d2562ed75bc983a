// A message fetched whole to be read in full. It is gathered in memory, no
// more of it than LIST's size (a server that sends more is not believed),
// and made into a record whose header is the whole header and whose body is
// the whole body, for the preview to show raw or readable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mail/MailHeader.h"
#include "mailbox/MessageCommands.h"

class CWholeMessage : public IRetrievedData {
public:
    // The most a message shown whole may have; a larger one is to be saved.
    static constexpr int64_t kMaxOctets = 256LL * 1024 * 1024;

    void Begin(int number, long size) override;
    void Data(std::string_view bytes) override;
    void End() override {}

    // The record of the message: header lines up to the first empty line
    // (as a TOP reply is read), the rest as its body. Null, with the reason
    // (CP932), when the data was not the size LIST gave.
    std::unique_ptr<CMailHeader> Record(std::string* failure) const;

private:
    int m_nNumber = 0;
    long m_nSize = -1;
    std::string m_strText;
    bool m_bTooLong = false;
};
