// What the status line says when a pass has ended: how many messages were
// listed, deleted or kept, or that the pass failed. Texts are CP932.
#pragma once

#include <string>

// A listing of records messages that got to the end (records 0: none).
std::string ListedStatus(int records);
// A refresh that replaced the list with records messages; marksDropped
// marks could not be carried to the same message.
std::string RefreshedStatus(int records, int marksDropped);
// A listing or refresh that failed; refreshing: the list stayed as it was.
std::string ListingFailedStatus(bool refreshing);

// What became of the messages a deletion was asked to delete.
struct CDeletionCount {
    int deleted = 0;    // gone from the server by this pass
    int kept = 0;       // not deleted: still in the list, their marks too
    int unknown = 0;    // got DELE, whether the server removed them is not known
    int elsewhere = 0;  // gone already, deleted by another client
};
// A deletion that ran to its end; arrivals messages came meanwhile (-1 or
// 0: none known).
std::string DeletedStatus(const CDeletionCount& count, int arrivals);
// A deletion that failed before QUIT: the server deleted nothing.
std::string DeletionFailedStatus();

// A status text followed by what the pass has to say besides (a server's
// broken UIDL answer, say), as a sentence of its own; status alone when
// note is empty.
std::string WithNote(const std::string& status, const std::string& note);
