// How far a conversation's unique-ids can be believed about the messages of
// a listing. Ids only ever help to find a message: whether it is still the
// listed one is decided by its header and content. But whether rows leave
// the list, messages count as arrivals or are named as deleted elsewhere
// rests on ids alone, and servers exist whose ids do not behave: new ids in
// every session, ids that are message numbers, ids made from the header, a
// file name used again for another message.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mail/MailHeader.h"
#include "mailbox/MailTable.h"
#include "mailbox/UniqueIds.h"

enum class CIdTrust {
    // No ids to go by (the server gave none, or no listed record has one),
    // or the server gave its messages new ids, which say nothing about the
    // listed ones. Messages are found at their listed numbers, as without
    // ids.
    Unused,
    // None of the listed ids is there any more: the server gave new ids, or
    // every listed message is gone. Only the content can tell which
    // (SameAtTheirPlaces): Unused in the first case, Doubtful otherwise.
    Renewed,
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

// True when at least two records of table have an id and every one of them
// is still the message at its listed number (index + 1), by the five fields
// and the content: the mailbox is as listed, and the server only gave its
// messages new ids. now(number): the message there, or null.
bool SameAtTheirPlaces(const CMailTable& table,
                       const std::function<const CMailHeader*(int number)>& now);
