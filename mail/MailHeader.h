// The record of one message in the mailbox, built from its LIST size and the
// header lines and first body lines of its TOP. Values are kept as the server
// sent them (bytes, nothing decoded); decoding happens only for display.
#pragma once

#include <cstdint>
#include <list>
#include <string>

class CMailHeader {
public:
    // headerLines: one entry per received header line, each still ending in
    // CR LF, continuation lines of folded headers as entries of their own.
    CMailHeader(int number, int32_t size, const std::list<std::string>& headerLines,
                const std::string& body);
    virtual ~CMailHeader();

    // True when both records carry the same Message-ID, Subject, From, To and
    // Date, byte for byte. False for a null pointer.
    bool IsSameMail(const CMailHeader* other) const;

    std::string m_strBody;    // the body lines as received
    // The first body line as received (line end included; empty for a
    // message without a body), kept to tell messages apart also when no
    // body line is shown.
    std::string m_strFirstBodyLine;
    std::string m_strHeader;  // every header line as received
    bool m_bRead = false;     // a Status: header said RO
    std::string m_strTo;
    bool m_bDelete = false;  // the user's delete mark
    int m_nNumber;           // message number on the server, from 1
    int32_t m_nSize;         // size in octets from LIST
    std::string m_strSubject;
    std::string m_strFrom;
    std::string m_strMessageId;
    std::string m_strDate;
    // The server's unique-id of the message (UIDL) when the listing got a
    // usable one; empty otherwise.
    std::string m_strUniqueId;
    // A deletion sent DELE for the message and could not learn whether the
    // server removed it (the check after QUIT failed or was stopped); the
    // record stays until the next listing.
    bool m_bUnconfirmed = false;
    // Lines of the header and body kept cut: longer than a line may be kept.
    int m_nLinesCut = 0;

private:
    void TakeHeader(const std::string& name, std::string value);
};
