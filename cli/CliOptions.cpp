/*
 * Turns the argument vector into a CCliRequest, or into an exit status when there is nothing to
 * run. CLI11 first writes the options into the request and into plain texts; once the line is
 * parsed, ReadSelection and ReadOneMessage turn those texts into numbers, sizes and ages. Each
 * reader returns an error text, or nullopt when all went well. ParseCommandLine prints such an
 * error with a hint to the help and sets status 2.
 */
#include "cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

#include "cli/CliTexts.h"
#include "cli/SelectionArgs.h"

namespace {

// The selection options' text, read once the line is parsed.
struct CSelectionText {
    // An empty text stands for an option not given, so --from "" selects nothing by sender and
    // gives no error.
    std::string numbers, uid, larger, smaller, olderThan, newerThan, from, subject;
    bool read = false;
    bool all = false;
};

// The options write into text while the line is parsed, so it must live until then, and list and
// delete each need one of their own.
void AddSelection(CLI::App& command, CSelectionText& text) {
    command.add_option("--number", text.numbers, Tr("message numbers, e.g. 3,5-9"))
        ->option_text("LIST");
    command.add_option("--uid", text.uid, Tr("the message with this unique-id (UIDL)"))
        ->option_text("ID");
    command.add_option("--larger", text.larger, Tr("larger than SIZE (K, M, G: units of 1024)"))
        ->option_text("SIZE");
    command.add_option("--smaller", text.smaller, Tr("smaller than SIZE"))->option_text("SIZE");
    command
        .add_option("--older-than", text.olderThan, Tr("dated more than AGE ago (d days, h hours)"))
        ->option_text("AGE");
    command.add_option("--newer-than", text.newerThan, Tr("dated less than AGE ago"))
        ->option_text("AGE");
    command.add_option("--from", text.from, Tr("sender contains TEXT (case and width folded)"))
        ->option_text("TEXT");
    command
        .add_option("--subject", text.subject, Tr("subject contains TEXT (case and width folded)"))
        ->option_text("TEXT");
    command.add_flag("--read", text.read,
                     Tr("only messages the server marks as read (Status: RO)"));
    command.add_flag("--all", text.all, Tr("every message"));
}

// The selection, or the reason it cannot be read.
std::optional<std::string> ReadSelection(const CSelectionText& text, CMessageSelection& selection) {
    // Stops at the first text that cannot be read. The selection may then be half filled, and the
    // caller must not use it.
    if (!text.numbers.empty()) {
        auto numbers = ParseNumberList(text.numbers);
        if (!numbers)
            return Printf(Tr("--number: not a list of message numbers: %s"), text.numbers.c_str());
        selection.numbers = *numbers;
    }
    if (!text.uid.empty()) selection.uid = text.uid;
    // An empty value leaves the limit unset. For a text such as "big", which is no size, the
    // result is empty although a value was given, and that is the error; name puts the option into
    // the message.
    const auto size = [](const std::string& value, const char* name,
                         std::optional<int64_t>& into) -> std::optional<std::string> {
        if (value.empty()) return std::nullopt;
        into = ParseSize(value);
        if (!into)
            return Printf(Tr("%s: not a size (such as 512K or 20M): %s"), name, value.c_str());
        return std::nullopt;
    };
    // Works like size above, for the two age limits.
    const auto age = [](const std::string& value, const char* name,
                        std::optional<int64_t>& into) -> std::optional<std::string> {
        if (value.empty()) return std::nullopt;
        into = ParseAge(value);
        if (!into)
            return Printf(Tr("%s: not an age (such as 30d or 12h): %s"), name, value.c_str());
        return std::nullopt;
    };
    if (auto error = size(text.larger, "--larger", selection.larger)) return error;
    if (auto error = size(text.smaller, "--smaller", selection.smaller)) return error;
    if (auto error = age(text.olderThan, "--older-than", selection.olderThan)) return error;
    if (auto error = age(text.newerThan, "--newer-than", selection.newerThan)) return error;
    if (!text.from.empty()) selection.from = text.from;
    if (!text.subject.empty()) selection.subject = text.subject;
    selection.read = text.read;
    selection.all = text.all;
    return std::nullopt;
}

// The one message of show and save: a number or --uid, not both.
std::optional<std::string> ReadOneMessage(const std::string& number, const std::string& uid,
                                          CCliRequest& request) {
    // Equal when both are missing or both are given: "show" compares true with true and "show 5
    // --uid X" false with false, and both are refused. "show 5" compares false with true and goes
    // on.
    if (number.empty() == uid.empty())
        return std::string(Tr("give a message number or --uid ID (one of them)"));
    if (!number.empty()) {
        const std::optional<int> n = ParseMessageNumber(number);
        if (!n) return Printf(Tr("not a message number: %s"), number.c_str());
        request.number = *n;
    }
    // Empty when a number was given, and an empty unique-id is what makes the later search go by
    // number.
    request.uid = uid;
    return std::nullopt;
}

}  // namespace

// The options are bound by reference to local variables, so these must all exist when parse runs.
// The request is moved into the result as the last step; after an error the result carries just
// the status.
CParsedCommandLine ParseCommandLine(int argc, const char* const argv[]) {
    CCliRequest request;
    CLI::App app{Tr("spoolix-cli: list the messages waiting in a POP3 mailbox and delete the ones "
                    "chosen, each checked to be the message listed."),
                 "spoolix-cli"};
    app.set_help_flag("-h,--help", Tr("print this help and exit"));
    // Exactly one subcommand: the choice by parsed() further down relies on it.
    app.require_subcommand(1, 1);
    // The environment variable is used when the option is not on the command line, and so an
    // option given there wins.
    app.add_option("-s,--server", request.server,
                   Tr("POP3 server: host, host:port, pop3://host, pop3s://host, with ?parameters"))
        ->option_text("SERVER")
        ->envname("SPOOLIX_SERVER");
    app.add_option("-u,--user", request.user, Tr("user ID"))
        ->option_text("USER")
        ->envname("SPOOLIX_USER");
    // Both ends of the range are allowed, so 0 lines can be asked for. Without the option the
    // field keeps the value CCliRequest starts with.
    app.add_option("-l,--lines", request.lines,
                   Tr("body lines fetched for each message (default 10)"))
        ->option_text("LINES")
        ->check(CLI::Range(0, 1000000));
    app.add_option("-t,--timeout", request.timeout,
                   Tr("seconds to wait for each reply (default 120)"))
        ->option_text("SECONDS")
        ->check(CLI::Range(1, 86400));
    app.add_option("--password-command", request.passwordCommand,
                   Tr("command whose first output line is the password or OAuth2 token "
                      "(default: $SPOOLIX_PASSWORD_COMMAND, else asked on the terminal)"))
        ->option_text("CMD");
    app.add_flag("--no-pipelining", request.noPipelining, Tr("send one command at a time"));
    app.add_flag("-q,--quiet", request.quiet, Tr("print nothing but results and errors"));

    CSelectionText listSelection, deleteSelection;
    // This value stays when --format is not given. It is bound to the list command alone.
    std::string format = "table";
    CLI::App* list = app.add_subcommand("list", Tr("list the messages (all, or those selected)"));
    AddSelection(*list, listSelection);
    list->add_option("--format", format, Tr("table, json (JSON Lines) or csv"))
        ->check(CLI::IsMember({"table", "json", "csv"}));

    CLI::App* del = app.add_subcommand(
        "delete", Tr("delete the selected messages, each checked to be the one listed"));
    AddSelection(*del, deleteSelection);
    del->add_flag("--dry-run", request.dryRun, Tr("show what would be deleted, and stop"));
    del->add_flag("--yes", request.yes, Tr("delete without asking"));
    del->add_option("--save", request.saveDir,
                    Tr("keep a copy of each message in the Maildir DIR before it is deleted"))
        ->option_text("DIR");

    // The number is taken as text, so that a missing one can be told from a wrong one and
    // ReadOneMessage can word the error.
    std::string showNumber, showUid, saveNumber, saveUid;
    CLI::App* show = app.add_subcommand("show", Tr("print the readable text of one message"));
    show->add_option("N", showNumber, Tr("message number"));
    show->add_option("--uid", showUid, Tr("the message with this unique-id"))->option_text("ID");
    CLI::App* save = app.add_subcommand("save", Tr("save one whole message as an .eml file"));
    save->add_option("N", saveNumber, Tr("message number"));
    save->add_option("--uid", saveUid, Tr("the message with this unique-id"))->option_text("ID");
    // Required only when save is the subcommand used; CLI11 reports its absence while parsing.
    save->add_option("-o,--output", request.output, Tr("the file to write"))
        ->option_text("FILE")
        ->required();

    CParsedCommandLine parsed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        parsed.status = app.exit(error) == 0 ? 0 : 2;
        return parsed;
    }
    // Captures by reference and returns a copy of the result, so that each check below can report
    // and leave in one statement.
    const auto usage = [&](const std::string& reason) {
        std::cerr << "spoolix-cli: " << reason << "\n" << Tr("Try 'spoolix-cli --help'.") << "\n";
        parsed.status = 2;
        return parsed;
    };
    // Tested after parsing, when the environment has had its turn. An empty value given on the
    // line is refused here too.
    if (request.server.empty()) return usage(Tr("no server: give -s SERVER"));
    if (request.user.empty()) return usage(Tr("no user: give -u USER"));
    std::optional<std::string> error;
    if (list->parsed()) {
        request.command = CCliRequest::Command::List;
        // The member check has already refused other words, so what is neither json nor csv is
        // table.
        request.format = format == "json"  ? CCliRequest::Format::Json
                         : format == "csv" ? CCliRequest::Format::Csv
                                           : CCliRequest::Format::Table;
        error = ReadSelection(listSelection, request.selection);
    } else if (del->parsed()) {
        request.command = CCliRequest::Command::Delete;
        error = ReadSelection(deleteSelection, request.selection);
        // A list without criteria shows all messages, but a delete without them is refused, so
        // that leaving out an option cannot empty the mailbox. The test waits for a selection read
        // without error, which keeps the first error as the one reported.
        if (!error && !request.selection.HasCriterion()) {
            error = Tr("delete needs a selection (say --all to delete every message)");
        }
    } else if (show->parsed()) {
        request.command = CCliRequest::Command::Show;
        error = ReadOneMessage(showNumber, showUid, request);
    } else {
        request.command = CCliRequest::Command::Save;
        error = ReadOneMessage(saveNumber, saveUid, request);
    }
    if (error) return usage(*error);
    parsed.request = std::move(request);
    return parsed;
}
