// The command line of spoolix-cli, read with CLI11.
#pragma once

#include <optional>
#include <string>

#include "mailbox/MessageSelection.h"

struct CCliRequest {
    enum class Command { List, Delete, Show, Save };
    enum class Format { Table, Json, Csv };

    std::string server;
    std::string user;
    std::string passwordCommand;  // empty: SPOOLIX_PASSWORD_COMMAND, else the prompt
    int lines = 10;
    int timeout = 120;
    bool noPipelining = false;
    bool quiet = false;

    Command command = Command::List;
    CMessageSelection selection;
    Format format = Format::Table;
    bool dryRun = false;
    bool yes = false;
    std::string saveDir;  // delete --save: copies into this Maildir
    int number = 0;       // show, save: the message number, or
    std::string uid;      // its unique-id
    std::string output;   // save -o
};

// Reads argv. Either a request, or the exit status to end with (0 after
// --help, 2 for bad usage, with the reason written to standard error).
struct CParsedCommandLine {
    std::optional<CCliRequest> request;
    int status = 0;
};
CParsedCommandLine ParseCommandLine(int argc, const char* const argv[]);
