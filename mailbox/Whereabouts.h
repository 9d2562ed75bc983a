// Where the records of the table are in a conversation. A record whose id
// the conversation's UIDL answer has once is at that number. A record whose
// id is absent is gone, or the server gave its message another id (ids made
// from the header change with the status lines; some servers renew ids):
// ids alone cannot tell. So the messages whose ids no record has are
// fetched (when they are not too many) and compared with it, and the record
// counts as gone only when none of them is its message.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "mail/MailHeader.h"
#include "mailbox/MailTable.h"
#include "mailbox/UniqueIds.h"

class CWhereabouts {
public:
    static constexpr int kGone = 0;
    static constexpr int kUnknown = -1;

    CWhereabouts() = default;
    // bound: the most messages to fetch; beyond it none are, and absent
    // records stay unknown. Records of skip are not looked for (their
    // NumberOf is what the ids say).
    CWhereabouts(const CMailTable& table, const CUniqueIds& ids, size_t bound,
                 const std::vector<int>& skip = {});

    // The messages to fetch and compare (none when every id is there).
    const std::vector<int>& Numbers() const { return m_numbers; }
    // fetched: their records, in the order of Numbers; null for a message
    // the server said is gone.
    void Compare(const CMailTable& table, const std::vector<std::unique_ptr<CMailHeader>>& fetched);

    // The number of record index now; kGone when its id is absent and no
    // message of another id is it; kUnknown when that cannot be told (no
    // id, an ambiguous one, too many messages to look at, look-alikes).
    int NumberOf(int index) const;
    // Its id is absent, and the message of another id at NumberOf has its
    // content.
    bool Renamed(int index) const;

private:
    std::vector<int> m_numberOf;  // per record
    std::vector<char> m_renamed;
    std::vector<int> m_absent;    // records whose id is absent
    std::vector<int> m_numbers;   // messages of ids no record has
    bool m_bComplete = false;     // m_numbers holds every such message
};
