// Benchmark of the listing pass: a private Dovecot on loopback holds N
// messages; the document lists them (STAT, then LIST and TOP for every
// message) as the Connect command does. The same commands sent by Python's
// poplib serve as a reference. Prints wall and CPU time, time per message
// and peak memory of each client.
//
//   listing_bench [messages=10000] [runs=3] [body-lines=10]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/BenchMailbox.h"
#include "mailbox/SpoolixDoc.h"
#include "support/Dovecot.h"
#include "support/FakeUi.h"

namespace {

using benchmailbox::PeakKiB;
using benchmailbox::SampleMessage;

// Wall and CPU time are in seconds. Both clients fill the same three values, so Median and Print
// treat them alike.
struct Figures {
    double wall = 0;
    double cpu = 0;
    long peakKiB = 0;
};

// Sums the CPU time of every thread in this process. Dovecot and the Python client run as
// processes of their own and are not in it.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Settings, user interface and document are made anew for each run, before the clocks start, so
// only the connection and the listing are timed. A failed or short listing ends the program, which
// keeps its time out of the median.
Figures RunSpoolix(const Dovecot& dovecot, int bodyLines, int expected) {
    CSettings settings;
    settings.m_strServer = dovecot.Address();
    settings.m_strUser = dovecot.User();
    settings.m_strPassword = dovecot.Password();
    settings.m_nBodyLines = bodyLines;
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.OnNewDocument();
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    // The listing has to be complete when this call returns, since the clocks are read and the
    // records counted right after it.
    doc.ConnectToServer(false);
    Figures f;
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    f.cpu = CpuSeconds() - cpu0;
    f.peakKiB = PeakKiB();
    if (!doc.m_bConnected || doc.GetMailCount() != expected) {
        std::fprintf(stderr, "listing failed (%d records)\n", doc.GetMailCount());
        std::exit(1);
    }
    return f;
}

// Runs the script through a shell and reads one result from its output: message count, wall
// seconds, CPU seconds and peak KiB, in that order. The times are the script's own figures;
// nothing is clocked here.
Figures RunPoplib(const Dovecot& dovecot, int bodyLines, int expected) {
    const std::string command = std::string("python3 ") + SPOOLIX_POPLIB_SCRIPT + " 127.0.0.1 " +
                                std::to_string(dovecot.Port()) + " " + dovecot.User() + " " +
                                dovecot.Password() + " " + std::to_string(bodyLines);
    FILE* pipe = popen(command.c_str(), "r");
    Figures f;
    int count = 0;
    // The null test comes first, as fscanf needs an open pipe. All four numbers must be read
    // before the count means anything.
    if (!pipe || std::fscanf(pipe, "%d %lf %lf %ld", &count, &f.wall, &f.cpu, &f.peakKiB) != 4 ||
        count != expected) {
        std::fprintf(stderr, "poplib reference failed\n");
        std::exit(1);
    }
    pclose(pipe);
    return f;
}

// Picks one whole run by its wall time, so the CPU time and peak shown belong to that same run.
// The vector is a copy, free to be sorted, and must not be empty. With 3 runs the second fastest
// is taken; with 4, index 2, the third fastest.
Figures Median(std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.wall < b.wall; });
    return runs[runs.size() / 2];
}

void Print(const char* name, const Figures& f, int messages) {
    // A wall time of 2 s for 10,000 messages prints as 200.0 us/message.
    std::printf("%-22s wall %7.3f s  cpu %7.3f s  %6.1f us/message (wall)  peak %7.1f MiB\n", name,
                f.wall, f.cpu, f.wall / messages * 1e6, f.peakKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const int bodyLines = argc > 3 ? std::atoi(argv[3]) : 10;

    Dovecot dovecot;
    std::string reason;
    for (int i = 0; i < messages; ++i) dovecot.AddMessage(SampleMessage(i));
    if (!dovecot.Start(&reason)) {
        std::fprintf(stderr, "Dovecot cannot be started: %s\n", reason.c_str());
        return 1;
    }
    std::printf("listing %d messages (TOP n %d) from Dovecot on 127.0.0.1, median of %d runs\n",
                messages, bodyLines, runs);
    RunSpoolix(dovecot, bodyLines, messages);  // Dovecot builds its index on the first pass
    std::vector<Figures> spoolix, poplib;
    // The two clients take turns, so a slow spell of the machine falls on both and not on one of
    // them alone.
    for (int r = 0; r < runs; ++r) {
        spoolix.push_back(RunSpoolix(dovecot, bodyLines, messages));
        poplib.push_back(RunPoplib(dovecot, bodyLines, messages));
    }
    Print("Spoolix (CSpoolixDoc)", Median(spoolix), messages);
    Print("Python poplib", Median(poplib), messages);
    return 0;
}
