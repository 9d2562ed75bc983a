// How far a conversation's unique-ids can be believed about the messages of
// a listing. Ids only ever help to find a message: whether it is still the
// listed one is decided by its header and content. But whether rows leave
// the list, messages count as arrivals or are named as deleted elsewhere
// rests on ids alone, and servers exist whose ids do not behave: new ids in
// every session, ids that are message numbers, ids made from the header, a
// file name used again for another message.
#pragma once

#include <string>
#include <vector>

#include "mailbox/UniqueIds.h"

enum class CIdTrust {
    // No ids to go by (the server gave none, or no listed record has one),
    // or none of the listed ids is there any more: the server has given its
    // messages new ids, which say nothing about the listed ones. Messages
    // are found at their listed numbers, as without ids.
    Unused,
    // Most listed ids are gone, or one of them now names a message that is
    // not the listed one. Ids still find messages (a message is deleted
    // only where its own id is), but nothing else rests on them.
    Doubtful,
    // The ids behave: rows follow them after a deletion.
    Believed,
};

// listedIds: the ids the records of the listing kept (empty for a record
// without one); now: the conversation's answer to UIDL, or null.
CIdTrust AssessIds(const std::vector<std::string>& listedIds, const CUniqueIds* now);

// True when more than half of ids (empty ones not counted) are absent from
// now; false when there are none to count.
bool MostlyAbsent(const std::vector<std::string>& ids, const CUniqueIds& now);
