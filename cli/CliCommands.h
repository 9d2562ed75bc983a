// The commands of spoolix-cli on the document: the listing and deletion
// passes, showing and saving one message, and the exit status each ends with.
#pragma once

#include <ostream>

#include "cli/CliOptions.h"
#include "mail/ReadableMail.h"

// Exit statuses.
enum : int {
    kExitDone = 0,     // everything selected was listed, deleted, shown or saved
    kExitKept = 1,     // some selected messages were kept (or nothing was done)
    kExitUsage = 2,    // bad usage
    kExitServer = 3,   // no connection, login refused, the server failed: nothing deleted
    kExitUnknown = 4,  // whether some messages were deleted is not known
    kExitInterrupted = 130,
};

// Runs request; results go to out, messages to err; show reads HTML with
// htmlToText.
int RunCommand(const CCliRequest& request, std::ostream& out, std::ostream& err,
               const HtmlToText& htmlToText);
