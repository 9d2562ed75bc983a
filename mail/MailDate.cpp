#include "mail/MailDate.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace {

// The date split into words: runs of letters or digits, and the signs "+",
// "-", ":" and "," as words of their own; white space and comments (nested
// parentheses) separate words and are dropped.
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
            if (!word.empty() &&
                (std::isdigit(static_cast<unsigned char>(word.back())) != 0) != digit) {
                finish();
            }
            word += c;
        } else {
            finish();
            if (c == '+' || c == '-' || c == ':' || c == ',') words.emplace_back(1, c);
        }
    }
    finish();
    return words;
}

bool IsNumber(const std::string& word) {
    return !word.empty() && std::isdigit(static_cast<unsigned char>(word[0])) != 0;
}

std::string Lower(std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

int MonthOf(const std::string& word) {
    static const std::array<const char*, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = Lower(word);
    for (size_t i = 0; i < months.size(); ++i) {
        if (lower == months[i]) return static_cast<int>(i) + 1;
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
    return std::nullopt;
}

int ToInt(const std::string& word) {
    if (word.size() > 9) return -1;
    return std::stoi(word);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::optional<int64_t> ParseMailDate(std::string_view text) {
    const std::vector<std::string> words = Words(text);
    size_t i = 0;
    auto next = [&]() -> const std::string* { return i < words.size() ? &words[i] : nullptr; };
    // The day of the week, with or without its comma.
    if (next() && !IsNumber(*next())) {
        ++i;
        if (next() && *next() == ",") ++i;
    }
    if (!next() || !IsNumber(*next())) return std::nullopt;
    const int day = ToInt(words[i++]);
    if (!next()) return std::nullopt;
    if (*next() == "-") ++i;  // "1-Jan-2024", as some old servers write
    const int month = next() ? MonthOf(*next()) : 0;
    if (month == 0) return std::nullopt;
    ++i;
    if (next() && *next() == "-") ++i;
    if (!next() || !IsNumber(*next())) return std::nullopt;
    const std::string& yearWord = words[i++];
    int year = ToInt(yearWord);
    if (yearWord.size() == 2) year += year < 50 ? 2000 : 1900;
    if (yearWord.size() == 3) year += 1900;
    if (year < 1900 || year > 9999) return std::nullopt;

    int clock[3] = {0, 0, 0};
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (!next() || *next() != ":") {
                if (part == 2) break;  // no seconds
                return std::nullopt;
            }
            ++i;
        }
        if (!next() || !IsNumber(*next()) || next()->size() > 2) return std::nullopt;
        clock[part] = ToInt(words[i++]);
    }
    const auto [hour, minute, second] = clock;

    int zoneMinutes = 0;
    if (next() && (*next() == "+" || *next() == "-")) {
        const bool west = *next() == "-";
        ++i;
        if (!next() || next()->size() != 4 || !IsNumber(*next())) return std::nullopt;
        const int hhmm = ToInt(words[i++]);
        if (hhmm % 100 > 59) return std::nullopt;
        zoneMinutes = (hhmm / 100 * 60 + hhmm % 100) * (west ? -1 : 1);
    } else if (next()) {
        const std::optional<int> named = NamedZone(*next());
        if (!named) return std::nullopt;
        zoneMinutes = *named;
        ++i;
    }
    // Words after the zone ("+0900 JST" without parentheses) are not read.

    if (day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    const int64_t days = DaysFromCivil(year, month, day);
    return days * 86400 + hour * 3600 + minute * 60 + second - zoneMinutes * 60;
}
