// The terminal the program talks to: the controlling terminal (/dev/tty)
// for questions, so that they are asked also when standard input and output
// are redirected, and the widths of standard output and standard error.
#pragma once

#include <optional>
#include <string>

// True when the program has a controlling terminal to ask on.
bool HasTerminal();

// Asks prompt on the terminal and reads one line without echo; nothing
// when there is no terminal, at its end, or when a signal interrupted the
// read. The terminal's echo is back on when it returns.
std::optional<std::string> ReadSecret(const std::string& prompt);

// Asks prompt on the terminal; true only for an answer that begins with
// the locale's yes ("y" in English).
bool AskYes(const std::string& prompt);

// The columns of the terminal behind fd; nothing when fd is no terminal.
std::optional<int> TerminalColumns(int fd);
