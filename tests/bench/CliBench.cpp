// Benchmark of the command line over a real network's round trip: a private
// Dovecot on 127.0.0.1 holds N messages of about 2.3 KB (10,000 unless told
// otherwise), reached through a delay proxy that adds the round trip (20 ms
// unless told otherwise). In one run it measures the proxy's round trip,
// the minimal pipelined client (LIST once, TOP n 10 in a window of 1,000),
// `spoolix-cli list --format json` (every message's header and first ten
// body lines, decoded, as JSON Lines), and what mpop can do over the same
// mailbox: --serverinfo, --status-only (the count and total size), a header
// filter (mpop's only way to look at each message without retrieving it:
// TOP n 0 and a filter program started for each message, which here saves
// the header and keeps the message), and retrieving every message whole.
//
//   cli_bench [messages=10000] [rtt-ms=20]
//
// Figures are printed; nothing is asserted. Needs mpop in PATH for its rows.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchMailbox.h"
#include "bench/MinimalPop3Client.h"
#include "support/DelayProxy.h"
#include "support/Dovecot.h"
#include "support/TempDir.h"

namespace {

using namespace minimalpop3;

struct Outcome {
    double seconds = 0;
    int status = -1;
    long peakKiB = 0;
    uintmax_t outputBytes = 0;
};

// Runs argv with standard output into file (or /dev/null) and standard
// error into errFile.
Outcome Run(const std::vector<std::string>& args, const std::string& outFile,
            const std::string& errFile, const std::vector<std::string>& env = {}) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outFile.empty() ? "/dev/null" : outFile.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& var : env) putenv(const_cast<char*>(var.c_str()));
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int raw = 0;
    rusage usage{};
    wait4(pid, &raw, 0, &usage);
    Outcome outcome;
    outcome.seconds = Since(start);
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.peakKiB = usage.ru_maxrss;
    std::error_code error;
    if (!outFile.empty()) outcome.outputBytes = std::filesystem::file_size(outFile, error);
    return outcome;
}

// The lines of file joined into one, each trimmed.
std::string JoinedLines(const std::string& file) {
    FILE* in = std::fopen(file.c_str(), "r");
    if (!in) return {};
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, in)) {
        std::string piece = line;
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.pop_back();
        const size_t start = piece.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        text += (text.empty() ? "" : " ") + piece.substr(start);
    }
    std::fclose(in);
    return text;
}

long CountLines(const std::string& file, const std::string& prefix) {
    FILE* in = std::fopen(file.c_str(), "r");
    if (!in) return 0;
    long count = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) count += std::string(line).rfind(prefix, 0) == 0;
    std::fclose(in);
    return count;
}

void Row(const char* what, const Outcome& outcome, double minimal, const std::string& note = "") {
    std::printf("%-52s %8.2f s  %5.1fx  %6.1f MiB%s%s\n", what, outcome.seconds,
                outcome.seconds / minimal, outcome.peakKiB / 1024.0,
                outcome.status == 0 ? "" : "  (exit status ",
                outcome.status == 0 ? "" : (std::to_string(outcome.status) + ")").c_str());
    if (!note.empty()) std::printf("    %s\n", note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rttMs = argc > 2 ? std::atoi(argv[2]) : 20;
    Dovecot dovecot;
    std::string reason;
    if (!dovecot.Start(&reason)) {
        std::fprintf(stderr, "Dovecot cannot be started: %s\n", reason.c_str());
        return 1;
    }
    for (int i = 0; i < messages; ++i) dovecot.AddMessage(benchmailbox::SampleMessage(i));
    DelayProxy proxy(dovecot.Port(), std::chrono::microseconds(rttMs * 500));
    const std::string port = std::to_string(proxy.Port());
    TempDir work;
    const std::string dir = work.Path();

    std::printf("%d messages in Dovecot on 127.0.0.1, through a delay proxy of %d ms\n", messages,
                rttMs);
    std::printf("proxy round trip (median NOOP): %.1f ms\n\n", RoundTripMs(dovecot, proxy.Port()));
    std::printf("%-52s %10s  %6s  %10s\n", "", "time", "vs min", "peak RSS");

    const double minimal = RunMinimal(dovecot, proxy.Port(), messages, 1000);
    std::printf("%-52s %8.2f s  %5.1fx\n", "minimal pipelined client (LIST, TOP n 10)", minimal,
                1.0);

    const Outcome cli = Run({SPOOLIX_CLI_PATH, "-s", "127.0.0.1:" + port, "-u", dovecot.User(),
                             "list", "--format", "json"},
                            dir + "/list.jsonl", dir + "/cli.err",
                            {"SPOOLIX_PASSWORD_COMMAND=echo " + dovecot.Password()});
    Row("spoolix-cli list --format json (TOP n 10)", cli, minimal,
        std::to_string(CountLines(dir + "/list.jsonl", "{\"number\":")) + " JSON lines, " +
            std::to_string(cli.outputBytes / 1024) + " KiB");

    const std::vector<std::string> mpop = {"mpop",
                                           "--host=127.0.0.1",
                                           "--port=" + port,
                                           "--user=" + dovecot.User(),
                                           "--passwordeval=echo " + dovecot.Password(),
                                           "--auth=user",
                                           "--tls=off",
                                           "--timeout=120",
                                           "--uidls-file=" + dir + "/uidls"};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = mpop;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Outcome info = Run(with({"--serverinfo"}), dir + "/mpop-info.out", dir + "/mpop.err");
    if (info.status == 127) {
        std::printf("mpop: not found (install it to compare)\n");
        return 0;
    }
    Row("mpop --serverinfo (capabilities only)", info, minimal);
    const Outcome status = Run(with({"--status-only", "--delivery=maildir," + dir}),
                               dir + "/mpop-status.out", dir + "/mpop.err");
    Row("mpop --status-only (count and total size)", status, minimal,
        JoinedLines(dir + "/mpop-status.out"));
    // The filter saves each header and answers 1: keep it, retrieve nothing.
    const Outcome filter =
        Run(with({"--keep", "--only-new=off", "--half-quiet",
                  "--filter=cat >> " + dir + "/headers; exit 1", "--delivery=maildir," + dir}),
            "", dir + "/mpop-filter.err");
    Row("mpop --filter (TOP n 0, a filter process a message)", filter, minimal,
        std::to_string(CountLines(dir + "/headers", "Message-ID:")) +
            " headers through the filter");
    std::filesystem::create_directories(dir + "/maildir/new");
    std::filesystem::create_directories(dir + "/maildir/cur");
    std::filesystem::create_directories(dir + "/maildir/tmp");
    const Outcome all = Run(with({"--keep", "--only-new=off", "--half-quiet",
                                  "--delivery=maildir," + dir + "/maildir"}),
                            "", dir + "/mpop-all.err");
    long delivered = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir + "/maildir/new"))
        ++delivered;
    Row("mpop --keep (RETR of every message whole)", all, minimal,
        std::to_string(delivered) + " messages delivered into a Maildir");
    if (std::getenv("CLI_BENCH_KEEP")) {
        std::printf("files kept in %s\n", dir.c_str());
        std::fflush(stdout);
        for (;;) pause();
    }
    return 0;
}
