/*
 * Parses the message numbers, sizes and ages of the command line into integers, with an empty
 * optional for input it refuses. The parsers lean on Digits, which takes neither sign nor space;
 * each caller sets its limit so that the arithmetic after it can't overflow.
 */
#include "cli/SelectionArgs.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <string>

namespace {

// Decimal digits only, within limit.
std::optional<int64_t> Digits(std::string_view text, int64_t limit) {
    // 18 digits stay below INT64_MAX, so the sum can't overflow before limit is checked. Leading
    // zeros count towards the 18.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > limit) return std::nullopt;
    return value;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

std::optional<int> ParseMessageNumber(std::string_view text) {
    const std::optional<int64_t> number = Digits(text, INT_MAX);
    // 0 is refused, and the INT_MAX limit makes the cast below lossless.
    if (!number || *number < 1) return std::nullopt;
    return static_cast<int>(*number);
}

// 3-5,9 gives {3, 5} and {9, 9}. Ranges stay in the order typed, with overlaps and duplicates
// kept. An empty item, as after a trailing comma, an open range such as 3- or a backward one such
// as 5-3 refuses the whole list.
std::optional<std::vector<CNumberRange>> ParseNumberList(std::string_view text) {
    std::vector<CNumberRange> ranges;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const size_t dash = item.find('-');
        const std::optional<int> first = ParseMessageNumber(item.substr(0, dash));
        const std::optional<int> last =
            dash == std::string_view::npos ? first : ParseMessageNumber(item.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        ranges.push_back({*first, *last});
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return ranges;
}

std::optional<int64_t> ParseSize(std::string_view text) {
    size_t end = 0;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        ++end;
    const std::string number(text.substr(0, end));
    const std::string unit = Lower(text.substr(end));
    int64_t scale = 0;
    if (unit.empty() || unit == "b") {
        scale = 1;
    } else if (unit == "k" || unit == "kb" || unit == "kib") {
        scale = int64_t{1} << 10;
    } else if (unit == "m" || unit == "mb" || unit == "mib") {
        scale = int64_t{1} << 20;
    } else if (unit == "g" || unit == "gb" || unit == "gib") {
        scale = int64_t{1} << 30;
    } else {
        return std::nullopt;
    }
    const size_t point = number.find('.');
    if (point == std::string::npos) {
        // Dividing by scale bounds the product: 2k gives 2048, and a count whose octets would pass
        // INT64_MAX is refused.
        const std::optional<int64_t> whole = Digits(number, INT64_MAX / scale);
        if (!whole) return std::nullopt;
        return *whole * scale;
    }
    // A fraction of a unit; bytes have none.
    if (scale == 1 || number.find('.', point + 1) != std::string::npos) return std::nullopt;
    // Digits are needed on both sides of the point, at most six after it, so .5M and 1.M are
    // refused.
    const std::optional<int64_t> whole = Digits(number.substr(0, point), 1 << 20);
    const std::string fraction = number.substr(point + 1);
    if (!whole || fraction.empty() || fraction.size() > 6 || !Digits(fraction, 999999))
        return std::nullopt;
    const double value = static_cast<double>(*whole) + std::stod("0." + fraction);
    return static_cast<int64_t>(std::llround(value * static_cast<double>(scale)));
}

std::optional<int64_t> ParseAge(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(text.back())));
    const int64_t scale = unit == 'd' ? 86400 : unit == 'h' ? 3600 : 0;
    if (scale == 0) return std::nullopt;
    // The cap of 1000000 units keeps the product far inside int64_t. 36h gives 129600, and 0d is
    // accepted as 0.
    const std::optional<int64_t> count = Digits(text.substr(0, text.size() - 1), 1000000);
    if (!count) return std::nullopt;
    return *count * scale;
}
