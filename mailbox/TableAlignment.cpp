#include "mailbox/TableAlignment.h"

#include <set>

std::optional<CTableAlignment> AlignWithServer(const std::vector<int>& whereNow, int serverCount) {
    CTableAlignment alignment;
    std::set<int> survivors;
    for (int number : whereNow) {
        if (number < 0) return std::nullopt;
        // Two records at one number: one of them is not what it seems.
        if (number > 0 && !survivors.insert(number).second) return std::nullopt;
        alignment.numbers.push_back(number);
    }
    alignment.arrivals = serverCount - static_cast<int>(survivors.size());
    return alignment;
}
