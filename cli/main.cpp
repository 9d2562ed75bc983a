// spoolix-cli: the mailbox from a terminal, a script or cron.
#include <iostream>

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/CliTexts.h"
#include "cli/ReadableText.h"

int main(int argc, char* argv[]) {
    InitTexts();
    const CParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.request) return parsed.status;
    return RunCommand(*parsed.request, std::cout, std::cerr, HtmlAsText);
}
