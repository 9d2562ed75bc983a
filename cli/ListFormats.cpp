/*
 * Turns message headers into rows and writes the rows as a table, JSON Lines or CSV. ListedRow
 * does the decoding once and keeps the undecoded header values beside the readable ones. The
 * writers then choose: the table falls back on the raw date, JSON carries raw bytes through
 * BytesAsLatin1, and CSV shows the raw date and message id as readable text. They keep no state
 * and write the rows in the order given.
 */
#include "cli/ListFormats.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "cli/CliTexts.h"
#include "cli/ColumnFit.h"
#include "mail/CodePage.h"
#include "mail/DisplaySafe.h"
#include "mail/HeaderText.h"
#include "mail/MailAddress.h"
#include "mail/MailHeader.h"
#include "mailbox/ListedText.h"

namespace {

// The raw text of a header value for reading: valid UTF-8, one line.
std::string ShownRaw(const std::string& raw) { return CellText(ValidUtf8(raw)); }

// A date that couldn't be read, or that localtime_r can't convert, is shown from the raw header
// text, so the cell still tells something.
std::string TableDate(const CListedRow& row) {
    if (!row.date) return ShownRaw(row.dateRaw);
    const time_t when = static_cast<time_t>(row.date->utc);
    struct tm local {};
    if (!localtime_r(&when, &local)) return ShownRaw(row.dateRaw);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Quotes only where a comma, quote or line break needs it, and doubles inner quotes: a"b becomes
// "a""b".
std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

CListedRow ListedRow(const CMailHeader& record) {
    CListedRow row;
    row.number = record.m_nNumber;
    row.uid = record.m_strUniqueId;
    row.size = record.m_nSize;
    row.date = ReadMailDate(record.m_strDate);
    row.dateRaw = record.m_strDate;
    row.from = SenderCell(record);
    row.subject = SubjectCell(record);
    row.address = CellText(ValidUtf8(SenderAddress(record.m_strFrom)));
    row.messageId = record.m_strMessageId;
    row.read = record.m_bRead;
    row.fromRaw = record.m_strFrom;
    row.subjectRaw = record.m_strSubject;
    return row;
}

std::string Rfc3339(const CMailDate& date) {
    // The sign is split off first: -330 gives 330, hence -05:30. Dividing the negative value would
    // put a second minus into the minutes.
    const int zone = date.zoneMinutes < 0 ? -date.zoneMinutes : date.zoneMinutes;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", date.year,
                  date.month, date.day, date.hour, date.minute, date.second,
                  date.zoneMinutes < 0 ? '-' : '+', zone / 60, zone % 60);
    return text;
}

std::string ShortSize(int64_t octets) {
    static const char* const kUnits[] = {"K", "M", "G", "T"};
    if (octets < 1024) return std::to_string(octets) + "B";
    double value = static_cast<double>(octets) / 1024;
    size_t unit = 0;
    // Stops at T, however large the value. The unit is chosen before rounding, so 10240 gives 10K,
    // but 1048575, just under 1024 K, gives 1024K.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f%s" : "%.0f%s", value, kUnits[unit]);
    return text;
}

std::string BytesAsLatin1(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            // Bytes from 0x80 up need two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9. Each input byte
            // maps to one character of its own, so the conversion can be undone.
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

void WriteTable(std::ostream& out, const std::vector<CListedRow>& rows, int width) {
    const std::string numberTitle = Tr("No.");
    const std::string sizeTitle = Tr("Size");
    const std::string dateTitle = Tr("Date");
    const std::string fromTitle = Tr("From");
    const std::string subjectTitle = Tr("Subject");
    int numberWidth = DisplayWidth(numberTitle);
    for (const CListedRow& row : rows) {
        numberWidth = std::max(numberWidth, static_cast<int>(std::to_string(row.number).size()));
    }
    const int sizeWidth = std::max(6, DisplayWidth(sizeTitle));
    const int dateWidth = std::max(16, DisplayWidth(dateTitle));
    // What is left goes to sender and subject, the subject the larger part.
    const int fixed = numberWidth + sizeWidth + dateWidth + 4;
    // With a width of 80 and the English headings, fixed is 3 + 6 + 16 + 4 = 29 (the 4 are the
    // gaps), rest 50, sender 20 and subject 30: 79 columns, the last left free. The minimum of 20
    // means that lines can be wider than a very narrow terminal.
    const int rest = std::max(20, width - fixed - 1);
    const int fromWidth = std::clamp(rest * 2 / 5, 10, 32);
    const int subjectWidth = std::max(10, rest - fromWidth);
    const auto line = [&](const std::string& number, const std::string& size,
                          const std::string& date, const std::string& from,
                          const std::string& subject) {
        // Padding counts columns, not bytes, as a translated heading may hold wide characters. max
        // guards against a negative count, which would turn into a huge size_t.
        std::string text =
            std::string(static_cast<size_t>(std::max(0, numberWidth - DisplayWidth(number))), ' ');
        text += number + ' ';
        text += std::string(static_cast<size_t>(std::max(0, sizeWidth - DisplayWidth(size))), ' ');
        text += size + ' ';
        text += FitColumns(date, dateWidth) + ' ';
        text += FitColumns(from, fromWidth) + ' ';
        text += FitColumns(subject, subjectWidth, false);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    };
    line(numberTitle, sizeTitle, dateTitle, fromTitle, subjectTitle);
    for (const CListedRow& row : rows) {
        line(std::to_string(row.number), ShortSize(row.size), TableDate(row), row.from,
             row.subject);
    }
}

void WriteJsonLines(std::ostream& out, const std::vector<CListedRow>& rows) {
    for (const CListedRow& row : rows) {
        // ordered_json keeps the keys in the order they are set here; plain json would sort them.
        nlohmann::ordered_json object;
        object["number"] = row.number;
        object["uid"] =
            row.uid.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(row.uid);
        object["size"] = row.size;
        object["date"] =
            row.date ? nlohmann::ordered_json(Rfc3339(*row.date)) : nlohmann::ordered_json(nullptr);
        object["date_raw"] = BytesAsLatin1(row.dateRaw);
        object["from"] = row.from;
        object["subject"] = row.subject;
        object["address"] = row.address;
        object["message_id"] = BytesAsLatin1(row.messageId);
        object["read"] = row.read;
        object["from_raw"] = BytesAsLatin1(row.fromRaw);
        object["subject_raw"] = BytesAsLatin1(row.subjectRaw);
        // Indent -1 keeps an object on one line. Invalid UTF-8 is replaced by U+FFFD; with the
        // default handler dump would throw and end the listing midway.
        out << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
}

void WriteCsv(std::ostream& out, const std::vector<CListedRow>& rows) {
    out << "number,uid,size,date,date_raw,from,subject,address,message_id,read\r\n";
    for (const CListedRow& row : rows) {
        // Must follow the order of the header row. Numbers, dates and booleans go out bare since
        // they can't hold a comma or quote; a missing date is an empty field.
        out << row.number << ',' << CsvField(row.uid) << ',' << row.size << ','
            << (row.date ? Rfc3339(*row.date) : std::string()) << ','
            << CsvField(ShownRaw(row.dateRaw)) << ',' << CsvField(row.from) << ','
            << CsvField(row.subject) << ',' << CsvField(row.address) << ','
            << CsvField(ShownRaw(row.messageId)) << ',' << (row.read ? "true" : "false") << "\r\n";
    }
}
