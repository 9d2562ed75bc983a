// The plain sentence that opens every failure box of a pass: what happened
// and what it means for the mailbox on the server. The technical text
// follows it unchanged. Texts are CP932.
#pragma once

#include <string>

#include "net/Pop3.h"

// A listing (connect or refresh) that failed; a listing never changes the
// mailbox. refreshing: the list shown stays as it was before. Otherwise
// listed of count messages came before the failure, and stay listed.
std::string ListingFailureLead(const CPop3::Progress& progress, bool refreshing, int listed,
                               int count);

// A deletion pass that ended with a failure of the conversation before
// QUIT: the server deleted nothing, and the marks stay as they were.
std::string DeletionFailureLead(const CPop3::Progress& progress);

// A deletion pass that ended with messages asked for not deleted: deleted
// of them are gone from the server, unknown got DELE but whether the server
// carried it out could not be learnt; the rest stayed (the box names why).
std::string DeletionOutcomeLead(int deleted, int unknown);

// The box text: lead, an empty line, then text as it is.
std::string WithLead(const std::string& lead, const std::string& text);
