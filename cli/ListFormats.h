// The listing as the command line writes it: a table for people, JSON Lines
// and CSV for programs.
//
// JSON Lines: one object a message, keys in this order: number, uid (null
// without a usable UIDL), size (octets by LIST), date (RFC 3339 on the
// sender's clock, null when the Date: header cannot be read), date_raw,
// from and subject (decoded as the message list shows them), address (the
// sender's address, lower case), message_id, read, and from_raw and
// subject_raw. The raw values (date_raw, message_id, from_raw, subject_raw)
// are the header's bytes as the server sent them, each byte written as the
// character of the same number (U+0000 to U+00FF): ASCII reads as itself,
// and the bytes come back whole (in Python, value.encode("latin-1")), raw
// 8-bit text and broken encodings included.
//
// CSV: RFC 4180, CR LF line ends, a header row, the same columns as JSON
// but the raw ones (a spreadsheet reads text, not bytes: date_raw and
// message_id are shown as text, the other raw values left out).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mail/MailDate.h"

class CMailHeader;

struct CListedRow {
    int number = 0;
    std::string uid;  // empty: none
    int64_t size = 0;
    std::optional<CMailDate> date;
    std::string dateRaw;
    std::string from;     // UTF-8, one line
    std::string subject;  // UTF-8, one line
    std::string address;
    std::string messageId;
    bool read = false;
    std::string fromRaw;
    std::string subjectRaw;
};

CListedRow ListedRow(const CMailHeader& record);

// "2024-01-01T09:00:00+09:00".
std::string Rfc3339(const CMailDate& date);
// A size for a column: "512B", "2.3K", "1.2M", "4.0G" (units of 1,024).
std::string ShortSize(int64_t octets);
// Bytes as text, each byte the character of its number (see above).
std::string BytesAsLatin1(const std::string& bytes);

// The table: number, size, date (local time), sender and subject, fitted to
// width columns (wide characters two columns, cut with "…"), a header row.
void WriteTable(std::ostream& out, const std::vector<CListedRow>& rows, int width);
void WriteJsonLines(std::ostream& out, const std::vector<CListedRow>& rows);
void WriteCsv(std::ostream& out, const std::vector<CListedRow>& rows);
