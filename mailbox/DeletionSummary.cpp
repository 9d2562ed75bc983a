/*
 * Counts the messages a deletion would remove and words the confirmation.
 */
#include "mailbox/DeletionSummary.h"

#include <cstdio>
#include <set>

#include "fw/Text.h"

namespace {

const char kSummary[] = "%d 通 (合計 %s) のメールを削除します";

}  // namespace

CDeletionSummary SummarizeDeletion(const CMailTable& table, const std::vector<int>& request) {
    CDeletionSummary summary;
    // The set drops repeated indexes, so no message is counted twice.
    for (int index : std::set<int>(request.begin(), request.end())) {
        const CMailHeader* record = table.GetAt(index);
        if (!record) continue;
        ++summary.count;
        // A size of zero or below adds nothing, but the message still counts.
        summary.octets += record->m_nSize > 0 ? record->m_nSize : 0;
    }
    return summary;
}

std::string OctetsText(int64_t octets) {
    if (octets < 1024) return std::to_string(octets < 0 ? 0 : octets) + " バイト";
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(octets) / 1024;
    size_t unit = 0;
    // 1,572,864 octets start as 1536 KB and become 1.5 MB; TB is never divided further.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string DeletionSummaryText(const CDeletionSummary& summary) {
    // The amount is UTF-8 and must be CP932 before insertion.
    return FormatSjis(kSummary, summary.count, Sjis(OctetsText(summary.octets)).c_str());
}
