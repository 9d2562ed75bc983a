// spoolix-cli started as a process, as a user or cron starts it: with
// arguments and environment, without a controlling terminal (its own
// session) or on a pseudo-terminal, its output collected.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CCliRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

class CCliProcess {
public:
    // env: variables set (or, with an empty optional, removed) over the
    // test's environment.
    using Env = std::map<std::string, std::optional<std::string>>;

    // Starts the program without a terminal; standard input is empty.
    CCliProcess(const std::vector<std::string>& args, const Env& env);
    ~CCliProcess();
    CCliProcess(const CCliProcess&) = delete;
    CCliProcess& operator=(const CCliProcess&) = delete;

    // Reads output until text has appeared on standard output (or error,
    // with fromErr) or seconds passed; true when it did.
    bool WaitForOutput(const std::string& text, int seconds, bool fromErr = false);
    void Signal(int number);
    // Waits for the end (killing the program after seconds) and gives
    // what it wrote.
    CCliRun Finish(int seconds = 60);

private:
    void Pump(std::chrono::milliseconds wait);
    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    CCliRun m_run;
};

// Runs the program to its end without a terminal.
CCliRun RunCli(const std::vector<std::string>& args, const CCliProcess::Env& env = {});

// The program on a pseudo-terminal of its own: what it writes to the
// terminal, and what is typed.
class CCliOnTerminal {
public:
    CCliOnTerminal(const std::vector<std::string>& args, const CCliProcess::Env& env);
    ~CCliOnTerminal();
    CCliOnTerminal(const CCliOnTerminal&) = delete;
    CCliOnTerminal& operator=(const CCliOnTerminal&) = delete;

    // Reads until the terminal shows text (or seconds passed).
    bool WaitFor(const std::string& text, int seconds = 20);
    void Type(const std::string& text);
    // Everything the terminal showed so far.
    const std::string& Screen() const { return m_screen; }
    int Finish(int seconds = 60);

private:
    pid_t m_pid = -1;
    int m_master = -1;
    std::string m_screen;
};

// The program's path.
std::string CliPath();
