#include "mailbox/TableAlignment.h"

std::optional<CTableAlignment> AlignWithServer(const std::vector<std::string>& recordIds,
                                               const CUniqueIds& server) {
    CTableAlignment alignment;
    int survivors = 0;
    for (const std::string& id : recordIds) {
        if (id.empty()) return std::nullopt;
        const CUniqueIds::Lookup lookup = server.Find(id);
        if (lookup.found == CUniqueIds::Found::Ambiguous) return std::nullopt;
        const int number = lookup.found == CUniqueIds::Found::Once ? lookup.number : 0;
        alignment.numbers.push_back(number);
        survivors += number > 0;
    }
    alignment.arrivals = server.MessageCount() - survivors;
    return alignment;
}
