/*
 * Starts spoolix-cli as a child process and collects what it writes, over two pipes or on a
 * pseudo-terminal. In both cases the child replaces itself in Exec, while the parent reads
 * non-blocking descriptors through Drain, so that a read does not hold up a deadline. The output
 * gathers in member strings, which the wait functions search from the start, so text that came
 * earlier counts at once. Finish reaps the child and sets m_pid to -1; without it the destructor
 * kills and reaps.
 */
#include "cli/CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Environment(const CCliProcess::Env& changes) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Split at the first '=', so that A=b=c gives the name A and the value b=c.
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            all[name] = *value;
        } else {
            all.erase(name);
        }
    }
    std::vector<std::string> list;
    for (const auto& [name, value] : all) list.push_back(name + "=" + value);
    return list;
}

[[noreturn]] void Exec(const std::vector<std::string>& args, const CCliProcess::Env& env) {
    std::vector<std::string> full = {CliPath()};
    full.insert(full.end(), args.begin(), args.end());
    // The pointers lead into the strings of full, so that vector must be complete before they are
    // taken; the same holds for vars and envp.
    std::vector<char*> argv;
    for (std::string& arg : full) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars = Environment(env);
    std::vector<char*> envp;
    for (std::string& var : vars) envp.push_back(var.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed. _exit leaves out the exit handlers and stream buffers
    // copied from the test process, which exit would run and flush a second time.
    _exit(127);
}

int StatusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // A program ended by SIGKILL, number 9, gives 137, as a shell reports it.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

int WaitFor(pid_t pid, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    int raw = 0;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            // The killed child must still be reaped, or it stays a zombie.
            waitpid(pid, &raw, 0);
            return -1;
        }
        usleep(10000);
    }
    return StatusOf(raw);
}

// Reads what is there of fd into text; false at its end.
bool Drain(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means that a writer is still there but nothing more has arrived. A read of 0
        // bytes or another error counts as the end.
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace

std::string CliPath() {
#ifdef SPOOLIX_CLI_PATH
    return SPOOLIX_CLI_PATH;
#else
    return "spoolix-cli";
#endif
}

CCliProcess::CCliProcess(const std::vector<std::string>& args, const Env& env) {
    int out[2], err[2];
    // O_CLOEXEC closes the child's own pipe ends at execve; the copies dup2 makes lack the flag
    // and stay open as its standard streams.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
        setsid();  // no controlling terminal
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        Exec(args, env);
    }
    // While the parent held a write end itself, read would never report the end of the output.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
    fcntl(m_out, F_SETFL, O_NONBLOCK);
    fcntl(m_err, F_SETFL, O_NONBLOCK);
}

CCliProcess::~CCliProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
    if (m_err >= 0) close(m_err);
}

// Empties both pipes even when the caller waits for one, since a full pipe would block the
// program. poll passes over the negative descriptor of a closed stream.
void CCliProcess::Pump(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    poll(fds, 2, static_cast<int>(wait.count()));
    if (m_out >= 0 && !Drain(m_out, m_run.out)) {
        close(m_out);
        m_out = -1;
    }
    if (m_err >= 0 && !Drain(m_err, m_run.err)) {
        close(m_err);
        m_err = -1;
    }
}

bool CCliProcess::WaitForOutput(const std::string& text, int seconds, bool fromErr) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    const std::string& where = fromErr ? m_run.err : m_run.out;
    while (where.find(text) == std::string::npos) {
        if (Clock::now() > until || (m_out < 0 && m_err < 0)) return false;
        Pump(std::chrono::milliseconds(20));
    }
    return true;
}

void CCliProcess::Signal(int number) {
    // kill with the pid -1 would reach every process the user may signal, hence the check.
    if (m_pid > 0) kill(m_pid, number);
}

CCliRun CCliProcess::Finish(int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while ((m_out >= 0 || m_err >= 0) && Clock::now() < until) Pump(std::chrono::milliseconds(50));
    if (m_pid > 0) {
        // The output can end, or the deadline pass, before the program exits: it gets up to 5
        // seconds more.
        m_run.status = WaitFor(m_pid, 5);
        m_pid = -1;
    }
    return m_run;
}

CCliRun RunCli(const std::vector<std::string>& args, const CCliProcess::Env& env) {
    CCliProcess process(args, env);
    return process.Finish();
}

CCliOnTerminal::CCliOnTerminal(const std::vector<std::string>& args, const CCliProcess::Env& env) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    m_pid = forkpty(&m_master, nullptr, nullptr, &size);
    if (m_pid == 0) Exec(args, env);
    if (m_master >= 0) fcntl(m_master, F_SETFL, O_NONBLOCK);
}

CCliOnTerminal::~CCliOnTerminal() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0) close(m_master);
}

bool CCliOnTerminal::WaitFor(const std::string& text, int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (m_screen.find(text) == std::string::npos) {
        if (Clock::now() > until || m_master < 0) return false;
        pollfd fd = {m_master, POLLIN, 0};
        poll(&fd, 1, 20);
        // EIO once the program has ended and the terminal closed.
        if (!Drain(m_master, m_screen) && m_screen.find(text) == std::string::npos) return false;
    }
    return true;
}

void CCliOnTerminal::Type(const std::string& text) {
    if (m_master >= 0) (void)!write(m_master, text.data(), text.size());
}

int CCliOnTerminal::Finish(int seconds) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    int raw = 0;
    while (waitpid(m_pid, &raw, WNOHANG) == 0) {
        // Reading goes on during the wait, since a program blocked on a full terminal buffer would
        // not exit.
        Drain(m_master, m_screen);
        if (Clock::now() > until) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &raw, 0);
            m_pid = -1;
            return -1;
        }
        usleep(10000);
    }
    // Takes what was written between the last read and the exit.
    Drain(m_master, m_screen);
    m_pid = -1;
    return StatusOf(raw);
}
