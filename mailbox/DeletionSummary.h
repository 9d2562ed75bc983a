// What a deletion is about to remove, as the confirmation says it before
// anything is sent: how many messages, and how many bytes they have by the
// listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mailbox/MailTable.h"

struct CDeletionSummary {
    int count = 0;
    int64_t octets = 0;
};

// The records at request (table indexes; those without a record and
// repeats are passed over).
CDeletionSummary SummarizeDeletion(const CMailTable& table, const std::vector<int>& request);

// "3 通 (合計 1.2 MB) のメールを削除します" (CP932).
std::string DeletionSummaryText(const CDeletionSummary& summary);

// An amount of bytes for people: "512 バイト", "2.3 KB", "1.2 MB", "4.0 GB"
// (units of 1,024), UTF-8.
std::string OctetsText(int64_t octets);
