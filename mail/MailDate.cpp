/*
 * Reads mail dates in several written layouts and formats them for display. Words cuts the text
 * into tokens, and DateReader then walks them from left to right, where a step that does not find
 * what it needs fails the whole date. Read checks the fields against the calendar before it
 * derives utc from them. FormatMailDate prints the local fields and the offset, not utc, so the
 * clock time stays as the sender wrote it.
 */
#include "mail/MailDate.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The date split into words: runs of letters or digits, and the signs "+",
// "-", ":", "," and "." as words of their own; white space and comments
// (nested parentheses) separate words and are dropped.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    auto finish = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (char c : text) {
        if (c == '(') {
            finish();
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth > 0) {
            continue;
        } else if (std::isalnum(static_cast<unsigned char>(c))) {
            const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
            // A change between digits and letters also ends a word, so "1Jan2024" gives "1", "Jan"
            // and "2024".
            if (!word.empty() &&
                (std::isdigit(static_cast<unsigned char>(word.back())) != 0) != digit) {
                finish();
            }
            word += c;
        } else {
            finish();
            if (c == '+' || c == '-' || c == ':' || c == ',' || c == '.') words.emplace_back(1, c);
        }
    }
    finish();
    return words;
}

// The first character is enough, since Words never mixes digits with other characters in one word.
bool IsNumber(const std::string& word) {
    return !word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) != 0;
}

std::string Lower(std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// 1 to 12 for a month's English name or its first three letters ("sept"
// too); 0 for any other word.
int MonthOf(const std::string& word) {
    static const std::array<const char*, 12> months = {
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    const std::string lower = Lower(word);
    for (size_t i = 0; i < months.size(); ++i) {
        const std::string name = months[i];
        if (lower == name || lower == name.substr(0, 3) || (i == 8 && lower == "sept")) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Minutes east of UTC of a zone name; nothing for a word that is no zone.
std::optional<int> NamedZone(const std::string& word) {
    struct Zone {
        const char* name;
        int minutes;
    };
    static const Zone zones[] = {
        {"ut", 0},        {"utc", 0},       {"gmt", 0},       {"z", 0},         {"est", -5 * 60},
        {"edt", -4 * 60}, {"cst", -6 * 60}, {"cdt", -5 * 60}, {"mst", -7 * 60}, {"mdt", -6 * 60},
        {"pst", -8 * 60}, {"pdt", -7 * 60}, {"jst", 9 * 60}};
    const std::string lower = Lower(word);
    for (const Zone& zone : zones) {
        if (lower == zone.name) return zone.minutes;
    }
    // Military zones and other letters: their meaning is unreliable.
    if (!lower.empty() && lower.size() <= 5) return 0;
    // Only an empty word or one above five characters gets here; an unlisted short one, such as
    // "CEST", has already counted as offset 0.
    return std::nullopt;
}

int ToInt(const std::string& word) {
    // Nine digits fit an int, so stoi cannot overflow. The -1 for a longer number then fails the
    // range checks on day and year.
    if (word.size() > 9) return -1;
    return std::stoi(word);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    // The year is counted from March, so that a leap day falls at its end; January and February
    // belong to the year before.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Days since 1 March: 0 for 1 March itself, and (153 * 10 + 2) / 5 = 306 for 1 January.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 itself: era 4, year 369 of it, day 306, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// month must be 1 to 12, as it indexes the table; Read makes sure of that before the call.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Reads the words of a date from the first on.
class DateReader {
public:
    explicit DateReader(std::vector<std::string> words) : m_words(std::move(words)) {}

    std::optional<CMailDate> Read();

private:
    const std::string* Peek() const { return m_nNext < m_words.size() ? &m_words[m_nNext] : nullptr; }
    bool PeekIs(const char* word) const { return Peek() && *Peek() == word; }
    bool PeekNumber() const { return Peek() && IsNumber(*Peek()); }
    // Moves past the next word when it is word.
    bool Skip(const char* word) {
        if (!PeekIs(word)) return false;
        ++m_nNext;
        return true;
    }
    // Does not check for the end of the words: a caller must have seen one with Peek first.
    const std::string& Take() { return m_words[m_nNext++]; }

    bool ReadYear(CMailDate& date);
    bool ReadClock(CMailDate& date);
    bool ReadZone(CMailDate& date);
    std::optional<int> ReadOffset();

    std::vector<std::string> m_words;
    size_t m_nNext = 0;
};

bool DateReader::ReadYear(CMailDate& date) {
    if (!PeekNumber()) return false;
    const std::string& word = Take();
    date.year = ToInt(word);
    // Short years: "24" becomes 2024 and "50" becomes 1950. Three digits count from 1900, so "124"
    // is 2024 as well.
    if (word.size() == 2) date.year += date.year < 50 ? 2000 : 1900;
    if (word.size() == 3) date.year += 1900;
    return date.year >= 1900 && date.year <= 9999;
}

// hh:mm[:ss] (or with dots), and AM or PM after it.
bool DateReader::ReadClock(CMailDate& date) {
    int clock[3] = {0, 0, 0};
    for (int part = 0; part < 3; ++part) {
        // The minutes must follow a separator; the seconds may be missing and then stay 0.
        if (part > 0 && !Skip(":") && !Skip(".")) {
            if (part == 2) break;  // no seconds
            return false;
        }
        if (!PeekNumber() || Peek()->size() > 2) return false;
        clock[part] = ToInt(Take());
    }
    date.hour = clock[0];
    date.minute = clock[1];
    date.second = clock[2];
    if (Peek() && (Lower(*Peek()) == "am" || Lower(*Peek()) == "pm")) {
        const bool pm = Lower(Take()) == "pm";
        // On the twelve-hour clock 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15; hour 0 or
        // 13 with AM or PM fails the date.
        if (date.hour < 1 || date.hour > 12) return false;
        date.hour = date.hour % 12 + (pm ? 12 : 0);
    }
    return true;
}

// "+hhmm", "-hhmm" or "+hh:mm": minutes east of UTC, below a day.
std::optional<int> DateReader::ReadOffset() {
    const bool west = PeekIs("-");
    ++m_nNext;
    if (!PeekNumber()) return std::nullopt;
    int hours = 0;
    int minutes = 0;
    const std::string& digits = Take();
    // "+0930" gives 9 and 30, so 570 minutes, and "-0330" gives -210. Words has cut "+09:00" at
    // the colon, so the next branch puts its halves together.
    if (digits.size() == 4) {
        hours = ToInt(digits) / 100;
        minutes = ToInt(digits) % 100;
    } else if (digits.size() == 2 && Skip(":") && PeekNumber() && Peek()->size() == 2) {
        hours = ToInt(digits);
        minutes = ToInt(Take());
    } else {
        return std::nullopt;
    }
    if (hours > 23 || minutes > 59) return std::nullopt;
    return (hours * 60 + minutes) * (west ? -1 : 1);
}

bool DateReader::ReadZone(CMailDate& date) {
    // A date that ends without a zone is taken as UTC.
    date.zoneMinutes = 0;
    if (PeekIs("+") || PeekIs("-")) {
        const std::optional<int> offset = ReadOffset();
        if (!offset) return false;
        date.zoneMinutes = *offset;
    } else if (Peek()) {
        const std::optional<int> named = NamedZone(*Peek());
        if (!named) return false;
        // Worked out while Peek still gives the name. For "GMT+0900" the offset 540 replaces the
        // 0; after "JST" no offset is read, since that name already carries one.
        const bool universal = *named == 0 && Lower(*Peek()).size() <= 3;
        ++m_nNext;
        date.zoneMinutes = *named;
        // "GMT+0900": the offset from universal time says it.
        if (universal && (PeekIs("+") || PeekIs("-"))) {
            const std::optional<int> offset = ReadOffset();
            if (!offset) return false;
            date.zoneMinutes = *offset;
        }
    }
    // Words after the zone ("+0900 JST" without parentheses) are not read.
    return true;
}

std::optional<CMailDate> DateReader::Read() {
    CMailDate date;
    // The day of the week, with or without its comma or dot.
    if (Peek() && !PeekNumber() && MonthOf(*Peek()) == 0) {
        ++m_nNext;
        Skip(".");
        Skip(",");
    }
    bool yearAfterClock = false;
    if (Peek() && MonthOf(*Peek()) != 0) {
        // asctime: "Jan  1 09:00:00 2024".
        date.month = MonthOf(Take());
        Skip(".");
        if (!PeekNumber()) return std::nullopt;
        date.day = ToInt(Take());
        Skip(",");
        // Holds unless a year is found before the clock. In "Jan 1 09:00:00 2024" the next number
        // has two digits, so it is left for ReadClock.
        yearAfterClock = true;
        // "Jan 1, 2024 09:00" and "Jan 1 2024 09:00" name the year first.
        if (PeekNumber() && Peek()->size() == 4 && m_nNext + 1 < m_words.size() &&
            m_words[m_nNext + 1] != ":" && m_words[m_nNext + 1] != ".") {
            if (!ReadYear(date)) return std::nullopt;
            yearAfterClock = false;
        }
    } else {
        if (!PeekNumber()) return std::nullopt;
        date.day = ToInt(Take());
        if (!Skip("-")) Skip(".");  // "1-Jan-2024", "1.Jan.2024"
        date.month = Peek() ? MonthOf(*Peek()) : 0;
        if (date.month == 0) return std::nullopt;
        ++m_nNext;
        Skip(".");
        Skip("-");
        if (!ReadYear(date)) return std::nullopt;
    }
    if (!ReadClock(date)) return std::nullopt;
    if (yearAfterClock) {
        // date(1) writes the zone before the year: "Mon Jan  1 09:00:00 JST 2024".
        const bool zoneFirst = !PeekNumber();
        // With a number right after the clock the year comes first, so "09:00:00 2024 +0900" is
        // read too. ReadZone accepts the end of the words, so that zone may be missing.
        if (zoneFirst && !ReadZone(date)) return std::nullopt;
        if (!ReadYear(date)) return std::nullopt;
        if (!zoneFirst && !ReadZone(date)) return std::nullopt;
    } else if (!ReadZone(date)) {
        return std::nullopt;
    }

    // The day is checked this late because the length of February depends on the year, which may
    // come last. Second 60 is let through, as a leap second has it.
    if (date.day < 1 || date.day > DaysInMonth(date.year, date.month) || date.hour > 23 ||
        date.minute > 59 || date.second > 60) {
        return std::nullopt;
    }
    const int64_t days = DaysFromCivil(date.year, date.month, date.day);
    // The clock is local, so the zone is taken off: 09:00 at +0900 is 32400 - 540 * 60 = 0,
    // midnight UTC.
    date.utc = days * 86400 + date.hour * 3600 + date.minute * 60 + date.second -
               date.zoneMinutes * 60;
    return date;
}

}  // namespace

std::optional<CMailDate> ReadMailDate(std::string_view text) {
    return DateReader(Words(text)).Read();
}

std::optional<int64_t> ParseMailDate(std::string_view text) {
    const std::optional<CMailDate> date = ReadMailDate(text);
    if (!date) return std::nullopt;
    return date->utc;
}

std::string FormatMailDate(const CMailDate& date) {
    static const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
    // 1970-01-01 was a Thursday.
    const int64_t days = DaysFromCivil(date.year, date.month, date.day);
    // The remainder is negative for days before 1970, hence the added 7: day 0 gives 4, Thursday,
    // and day -1 gives (-1 + 11) % 7 = 3, Wednesday.
    const int weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
    // The sign is printed apart from the digits: -30 / 60 is 0, which would lose the minus of
    // "-0030".
    const int offset = date.zoneMinutes < 0 ? -date.zoneMinutes : date.zoneMinutes;
    char text[96];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d (%s) %02d:%02d:%02d %c%02d%02d", date.year,
                  date.month, date.day, kWeekdays[weekday], date.hour, date.minute, date.second,
                  date.zoneMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}
