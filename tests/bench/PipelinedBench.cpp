// Benchmark of the passes over a real network's round trip: a private
// Dovecot on 127.0.0.1 holds N messages of about 2.3 KB, reached through a
// delay proxy that adds the round trip. The round trips a conversation
// waits for one after another are counted by the proxy (see DelayProxy).
//
//   pipelined_bench listing [messages=10000] [rtts=20,100,200] [rounds=3]
//       The document's listing (as the Connect command runs it) beside a
//       minimal pipelined client at its best window, in rounds that go
//       through the round trips in turn; medians and every run.
//   pipelined_bench sweep [messages=10000] [rtts=20,100,200] [rounds=3]
//       The listing pass at windows of commands and of expected reply bytes.
//   pipelined_bench deletion [messages=10000] [rtts=20,100] [rounds=3]
//       Deleting every tenth message (1,000 of 10,000), with its phases: the
//       opening, fetching and comparing the headers, DELE, QUIT, the check
//       after QUIT; the deleted messages are delivered again between runs.
//   pipelined_bench trips [messages=200]
//       The round trips each conversation waits for (listing, deletion,
//       check after QUIT, more lines of one message), pipelined and one
//       command at a time.
//   pipelined_bench sequential [messages=10000] [rtts=20,100,200]
//       The document's listing one command at a time (SPOOLIX_PIPELINING=0).
//   pipelined_bench memory [messages=10000]
//       Peak memory of one listing, no proxy.
//
// Figures are printed; nothing is asserted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchMailbox.h"
#include "bench/MinimalPop3Client.h"
#include "mailbox/Conversation.h"
#include "mailbox/ListingPass.h"
#include "mailbox/SpoolixDoc.h"
#include "support/DelayProxy.h"
#include "support/Dovecot.h"
#include "support/FakeUi.h"
#if __has_include("net/PipelineWindow.h")
#include "net/PipelineWindow.h"
// Set only when the header with CPipelineWindow exists. Sweep then adds windows bounded by bytes
// and hands SetWindow a CPipelineWindow; otherwise it passes a plain number of commands.
#define SPOOLIX_BENCH_BYTE_WINDOW 1
#endif

namespace {

using benchmailbox::PeakKiB;
using benchmailbox::SampleMessage;
using namespace minimalpop3;

// Both points come from the steady clock, the one PhasesOf also compares with the proxy's log. The
// result is negative if to lies before from.
double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Covers all threads of this process, so a proxy working inside it would count too, while
// Dovecot's own processes do not.
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Sorts its own copy, so the caller's runs stay in the order they were made. An even count
// averages the middle two: 2.0, 2.4, 3.0 and 9.0 give 2.7. No values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Joins the runs with single spaces, so 1.5 and 2 become "1.50 2.00". The format must take exactly
// one double; a number longer than 31 characters is cut.
std::string Runs(const std::vector<double>& values, const char* format = "%.2f") {
    std::string text;
    for (double value : values) {
        char one[32];
        std::snprintf(one, sizeof one, format, value);
        text += (text.empty() ? "" : " ") + std::string(one);
    }
    return text;
}

// "20,100" gives 20 and 100. An empty text gives an empty list, and an item that is not a number
// becomes 0, as atoi reports no error.
std::vector<int> NumberList(const char* text) {
    std::vector<int> numbers;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

// The port decides the route: Dovecot's own port for a direct conversation, or that of a proxy for
// a delayed one. The account is the same either way.
CSettings SettingsFor(const Dovecot& dovecot, int port) {
    CSettings settings;
    settings.m_strServer = "127.0.0.1:" + std::to_string(port);
    settings.m_strUser = dovecot.User();
    settings.m_strPassword = dovecot.Password();
    settings.m_nTimeout = 120;
    return settings;
}

struct DocRun {
    double seconds = 0;
    double cpu = 0;
};

// Times one listing by a fresh document. With keep the document is handed to the caller for
// further work, such as a deletion; without it the document is destroyed on return, after the
// times were taken. A listing that fails or has the wrong count ends the program, so callers need
// no check.
DocRun RunDocListing(const CSettings& settings, int expected,
                     std::unique_ptr<CSpoolixDoc>* keep = nullptr) {
    // Both are static so that they outlive the call, for a document handed out through keep may
    // still use them. The next call overwrites them, so a kept document must be finished with by
    // then; Deletion and Trips hold it inside the loop body for that.
    static FakeUi ui;
    static CSettings held;
    held = settings;
    // Drops what the previous run left in the user interface, so each document starts with an
    // empty one.
    ui = FakeUi();
    auto doc = std::make_unique<CSpoolixDoc>(held, ui);
    doc->OnNewDocument();
    const auto start = Clock::now();
    const double cpu = CpuSeconds();
    doc->ConnectToServer(false);
    // Braces evaluate from left to right, so the wall clock is read before the CPU clock.
    DocRun run{Since(start), CpuSeconds() - cpu};
    if (!doc->m_bConnected || doc->GetMailCount() != expected) {
        std::fprintf(stderr, "listing failed (%d records)\n", doc->GetMailCount());
        std::exit(1);
    }
    if (keep) *keep = std::move(doc);
    return run;
}

// Runs the listing pass alone, with its own connection and table and no document around it, which
// lets configure set the window first. Neither the setup nor configure is timed. Unlike
// RunDocListing, a short listing is only reported and its time still returned.
double RunPass(const CSettings& settings, int expected,
               const std::function<void(CListingPass&)>& configure) {
    CPop3 pop3;
    FakeUi ui;
    CMailTable table;
    CListingPass pass(pop3, settings, ui);
    configure(pass);
    const auto start = Clock::now();
    pass.Run(table);
    const double seconds = Since(start);
    if (table.GetRecordCount() != expected) std::fprintf(stderr, "a listing came short\n");
    return seconds;
}

// Fills the mailbox, starts the server and lists once directly, past the proxies, so the index is
// not built during a measured run. False means the server did not start; if the first listing
// fails, RunDocListing ends the program.
bool StartDovecot(Dovecot& dovecot, int messages) {
    for (int i = 0; i < messages; ++i) dovecot.AddMessage(SampleMessage(i));
    std::string reason;
    if (!dovecot.Start(&reason)) {
        std::fprintf(stderr, "Dovecot cannot be started: %s\n", reason.c_str());
        return false;
    }
    // Dovecot builds its index on the first conversation.
    RunDocListing(SettingsFor(dovecot, dovecot.Port()), messages);
    return true;
}

// A delay proxy for each round trip, in front of one Dovecot.
struct Proxies {
    // Keyed by the round trip in milliseconds. A value named twice leaves a single proxy, since
    // the second replaces the first.
    std::map<int, std::unique_ptr<DelayProxy>> byRtt;

    Proxies(const Dovecot& dovecot, const std::vector<int>& rtts) {
        for (int rtt : rtts) {
            // Half the round trip, in microseconds, is the delay given to the proxy: 20 ms becomes
            // 10,000 us, which adds up to 20 ms there and back.
            byRtt[rtt] = std::make_unique<DelayProxy>(dovecot.Port(),
                                                      std::chrono::microseconds(rtt * 500));
        }
    }
    // Throws std::out_of_range for a round trip that was not given to the constructor.
    DelayProxy& operator[](int rtt) { return *byRtt.at(rtt); }
};

// The round trips the last connection through proxy waited for: its
// client writes that came after a wait, and the greeting.
int LastTrips(DelayProxy& proxy) {
    const std::vector<DelayProxy::Connection> connections = proxy.Connections();
    // Two turns and the greeting make 3. Without a connection in the log the answer is 0, not 1.
    return connections.empty() ? 0 : connections.back().turns + 1;
}

// Shows the round trip each proxy really gives, to compare with the one asked for. Each
// measurement is a connection through that proxy and so enters its log; Deletion clears the log
// before it reads phases from it.
void PrintProxyTrips(const Dovecot& dovecot, Proxies& proxies, const std::vector<int>& rtts) {
    for (int rtt : rtts) {
        std::printf("proxy of %d ms: round trip (median NOOP) %.1f ms\n", rtt,
                    RoundTripMs(dovecot, proxies[rtt].Port()));
    }
}

// Every round visits each round trip, and there runs all windows of the minimal client and then
// the document. A change in the machine's speed is thereby spread over the compared figures.
// Printing waits until all rounds are done.
int Listing(int messages, const std::vector<int>& rtts, int rounds) {
    Dovecot dovecot;
    if (!StartDovecot(dovecot, messages)) return 1;
    Proxies proxies(dovecot, rtts);
    std::printf("%d messages in Dovecot on 127.0.0.1, TOP n 10, %d rounds\n", messages, rounds);
    PrintProxyTrips(dovecot, proxies, rtts);
    // The last window sends every TOP at once. RunMinimal caps a window at the message count, so
    // with 200 messages all four behave alike. With 2,000 messages the last repeats the second,
    // and that key collects two runs a round.
    const std::vector<int> minimalWindows{1000, 2000, 4000, messages};
    std::map<int, std::map<int, std::vector<double>>> minimal;  // rtt, window
    std::map<int, std::vector<double>> spoolix, cpu;
    std::map<int, int> trips;
    for (int round = 0; round < rounds; ++round) {
        for (int rtt : rtts) {
            for (int window : minimalWindows) {
                minimal[rtt][window].push_back(
                    RunMinimal(dovecot, proxies[rtt].Port(), messages, window));
            }
            const DocRun run = RunDocListing(SettingsFor(dovecot, proxies[rtt].Port()), messages);
            spoolix[rtt].push_back(run.seconds);
            cpu[rtt].push_back(run.cpu);
            // Read right after the document's run, while its connection is still the last in the
            // log. Each round overwrites the value, so the last round's count is printed.
            trips[rtt] = LastTrips(proxies[rtt]);
        }
    }
    for (int rtt : rtts) {
        std::printf("\n%d ms round trip (medians; every run in brackets)\n", rtt);
        int best = minimalWindows.front();
        for (int window : minimalWindows) {
            std::printf("  minimal client, window %5d:  %6.2f s  [%s]\n", window,
                        Median(minimal[rtt][window]), Runs(minimal[rtt][window]).c_str());
            // Only a strictly smaller median replaces the best, so of two equal windows the one
            // listed first stays.
            if (Median(minimal[rtt][window]) < Median(minimal[rtt][best])) best = window;
        }
        // The factor divides the medians: 2.40 s against a best of 2.00 s prints as 1.20x.
        std::printf("  Spoolix (the Connect command): %6.2f s  [%s], %.2fx the minimal client at "
                    "its best (window %d); %d round trips waited; CPU %.2f s\n",
                    Median(spoolix[rtt]), Runs(spoolix[rtt]).c_str(),
                    Median(spoolix[rtt]) / Median(minimal[rtt][best]), best, trips[rtt],
                    Median(cpu[rtt]));
    }
    return 0;
}

// Tries each window on the bare listing pass, then the pass with the window it picks itself, all
// in the same round and through the same proxy.
int Sweep(int messages, const std::vector<int>& rtts, int rounds) {
    Dovecot dovecot;
    if (!StartDovecot(dovecot, messages)) return 1;
    Proxies proxies(dovecot, rtts);
    std::printf("%d messages, the listing pass at windows of commands and expected reply "
                "bytes, %d rounds\n",
                messages, rounds);
    PrintProxyTrips(dovecot, proxies, rtts);
    struct Window {
        int commands;
        double megabytes;  // 0: no bound of bytes
    };
    std::vector<Window> windows;
    // These windows have no byte bound, so only the number of commands limits them.
    for (int commands : {1024, 2048, 4096, 8192, 16384}) windows.push_back({commands, 0});
#ifdef SPOOLIX_BENCH_BYTE_WINDOW
    // The command limit stays at the largest value tried above while the bound of bytes grows, so
    // the effect of the bytes can be seen by itself.
    for (double megabytes : {1.0, 2.0, 4.0, 8.0, 16.0, 32.0}) windows.push_back({16384, megabytes});
#endif
    // Keyed by round trip, then by index into windows. The index one past the end holds the runs
    // whose window was left alone.
    std::map<int, std::map<size_t, std::vector<double>>> times;
    for (int round = 0; round < rounds; ++round) {
        for (int rtt : rtts) {
            const CSettings settings = SettingsFor(dovecot, proxies[rtt].Port());
            for (size_t w = 0; w < windows.size(); ++w) {
                const Window window = windows[w];
                times[rtt][w].push_back(RunPass(settings, messages, [&](CListingPass& pass) {
#ifdef SPOOLIX_BENCH_BYTE_WINDOW
                    // Megabytes become bytes by 1,048,576, so 2.0 gives 2,097,152. The 0 of the
                    // windows of commands is turned into kNoByteBound and never passed on as a
                    // bound of zero bytes.
                    pass.SetWindow(CPipelineWindow{
                        window.commands, window.megabytes > 0
                                             ? static_cast<size_t>(window.megabytes * 1048576)
                                             : CPipelineWindow::kNoByteBound});
#else
                    pass.SetWindow(window.commands);
#endif
                }));
            }
            // An empty configure leaves the pass to its own choice of window.
            times[rtt][windows.size()].push_back(
                RunPass(settings, messages, [](CListingPass&) {}));
        }
    }
    for (int rtt : rtts) {
        std::printf("\n%d ms round trip (medians; every run in brackets)\n", rtt);
        double best = 1e9;
        // Only the windows set by hand compete for the best, so the pass with its own window can
        // print a factor below 1.00x.
        for (size_t w = 0; w < windows.size(); ++w) best = std::min(best, Median(times[rtt][w]));
        // Runs one step past the windows to print the extra entry. The test for that index must
        // come first, because windows[w] does not exist there.
        for (size_t w = 0; w <= windows.size(); ++w) {
            char name[64];
            if (w == windows.size()) {
                std::snprintf(name, sizeof name, "the window of the capabilities");
            } else if (windows[w].megabytes > 0) {
                std::snprintf(name, sizeof name, "%5d commands, %4.0f MB", windows[w].commands,
                              windows[w].megabytes);
            } else {
                std::snprintf(name, sizeof name, "%5d commands", windows[w].commands);
            }
            std::printf("  %-32s %6.2f s  (%.2fx the best)  [%s]\n", name,
                        Median(times[rtt][w]), Median(times[rtt][w]) / best,
                        Runs(times[rtt][w]).c_str());
        }
    }
    return 0;
}

// The phases of a deletion, from the proxy's log of its two connections.
struct Phases {
    // All times are in seconds. The pause between the close of the first connection and the
    // opening of the second is part of total only, so the phases need not add up to it.
    double total = 0, opening = 0, headers = 0, dele = 0, quit = 0, check = 0, after = 0;
    int deletionTrips = 0, checkTrips = 0;
};

// One write can carry many pipelined commands, so the whole list of the write is searched.
bool Holds(const DelayProxy::Write& write, const char* command) {
    return std::find(write.commands.begin(), write.commands.end(), command) !=
           write.commands.end();
}

// Takes the first connection as the deletion and the second as the check after QUIT, so the log
// must have been cleared just before the deletion began. With no connection only total is filled.
// For a start at 0 s, STAT at 0.08, DELE at 0.50, QUIT at 0.60 and the close at 0.70, the phases
// are 0.08 opening, 0.42 headers, 0.10 DELE and 0.10 QUIT.
Phases PhasesOf(const std::vector<DelayProxy::Connection>& connections, Clock::time_point start,
                Clock::time_point end) {
    Phases phases;
    phases.total = Seconds(start, end);
    if (connections.empty()) return phases;
    const DelayProxy::Connection& deletion = connections[0];
    // These starting values stand in for commands that are never seen: without QUIT, for example,
    // its phase begins at the close and lasts 0 s.
    Clock::time_point stat = deletion.opened, dele = deletion.closed, quit = deletion.closed;
    bool statSeen = false, deleSeen = false;
    for (const DelayProxy::Write& write : deletion.writes) {
        if (!statSeen && Holds(write, "STAT")) stat = write.at, statSeen = true;
        // Pipelined DELE commands can be spread over several writes; the first one ends the header
        // phase. For QUIT the last write that holds it counts.
        if (!deleSeen && Holds(write, "DELE")) dele = write.at, deleSeen = true;
        if (Holds(write, "QUIT")) quit = write.at;
    }
    // When nothing was deleted the header phase runs up to QUIT and the DELE phase is 0, instead
    // of reaching to the close and making the DELE phase negative.
    if (!deleSeen) dele = quit;
    phases.opening = Seconds(start, stat);
    phases.headers = Seconds(stat, dele);
    phases.dele = Seconds(dele, quit);
    phases.quit = Seconds(quit, deletion.closed);
    phases.deletionTrips = deletion.turns + 1;
    // The time after the check is measured from the last close, which is the deletion's own if no
    // second connection was made.
    Clock::time_point last = deletion.closed;
    if (connections.size() > 1) {
        phases.check = Seconds(connections[1].opened, connections[1].closed);
        phases.checkTrips = connections[1].turns + 1;
        last = connections[1].closed;
    }
    phases.after = Seconds(last, end);
    return phases;
}

// Each run lists the mailbox through the proxy, marks, deletes and refills. Only DeleteMarkedMail
// lies between the two clock readings. The refill matters, as the next listing expects the full
// count and would otherwise end the program.
int Deletion(int messages, const std::vector<int>& rtts, int rounds) {
    Dovecot dovecot;
    if (!StartDovecot(dovecot, messages)) return 1;
    Proxies proxies(dovecot, rtts);
    std::printf("deleting every tenth of %d messages, %d rounds\n", messages, rounds);
    PrintProxyTrips(dovecot, proxies, rtts);
    std::map<int, std::vector<Phases>> all;
    // Goes on counting over all runs, so each refill uses sample numbers not used before: with
    // 10,000 messages the first run adds 10,000 to 10,999.
    int next = messages;
    for (int round = 0; round < rounds; ++round) {
        for (int rtt : rtts) {
            std::unique_ptr<CSpoolixDoc> doc;
            RunDocListing(SettingsFor(dovecot, proxies[rtt].Port()), messages, &doc);
            int marked = 0;
            // Indexes 9, 19, 29 and so on are marked, and marked counts them: 1,000 of 10,000, or
            // 2 of 25.
            for (int i = 9; i < doc->GetMailCount(); i += 10, ++marked) doc->MarkForDeletion(i);
            // Removes the connections of the round trip measurement and the listing, so that the
            // first one logged is the deletion.
            proxies[rtt].ClearLog();
            const auto start = Clock::now();
            const bool clean = doc->DeleteMarkedMail();
            const auto end = Clock::now();
            // A deletion that went wrong is reported, but its phases are still recorded and the
            // rounds go on.
            if (!clean || doc->GetMailCount() != messages - marked) {
                std::fprintf(stderr, "the deletion did not go as asked (%d left)\n",
                             doc->GetMailCount());
            }
            all[rtt].push_back(PhasesOf(proxies[rtt].Connections(), start, end));
            // The mailbox holds as many messages again for the next run.
            for (int i = 0; i < marked; ++i) dovecot.AddMessage(SampleMessage(next++));
        }
    }
    for (int rtt : rtts) {
        // The member pointer chooses the phase. Each phase has its own median, which may come from
        // a different run, so the printed phases need not sum to the whole pass.
        auto median = [&](double Phases::*field) {
            std::vector<double> values;
            for (const Phases& p : all[rtt]) values.push_back(p.*field);
            return Median(values);
        };
        std::vector<double> totals;
        for (const Phases& p : all[rtt]) totals.push_back(p.total);
        std::printf("\n%d ms round trip, deleting 1 in 10 of %d (medians)\n", rtt, messages);
        std::printf("  whole pass         %6.3f s  [%s]\n", median(&Phases::total),
                    Runs(totals, "%.3f").c_str());
        std::printf("  opening (to STAT)  %6.3f s\n", median(&Phases::opening));
        std::printf("  headers, compared  %6.3f s\n", median(&Phases::headers));
        std::printf("  DELE               %6.3f s\n", median(&Phases::dele));
        std::printf("  QUIT answered      %6.3f s\n", median(&Phases::quit));
        std::printf("  check after QUIT   %6.3f s\n", median(&Phases::check));
        std::printf("  after the check    %6.3f s\n", median(&Phases::after));
        // The counts are those of the last round, not medians.
        std::printf("  round trips waited: deletion %d, check %d\n", all[rtt].back().deletionTrips,
                    all[rtt].back().checkTrips);
    }
    return 0;
}

// Plays the same conversations twice, pipelined and then one command at a time, and reads the
// waits from the proxy's log. Only counts are printed, so one fixed round trip of 20 ms, 10,000 us
// each way, is enough.
int Trips(int messages) {
    Dovecot dovecot;
    if (!StartDovecot(dovecot, messages)) return 1;
    DelayProxy proxy(dovecot.Port(), std::chrono::microseconds(10000));
    const CSettings settings = SettingsFor(dovecot, proxy.Port());
    std::printf("round trips waited for by each conversation (%d messages; the greeting "
                "counts as one)\n",
                messages);
    for (bool pipelined : {true, false}) {
        // The variable is set before the document is made and stays the same for all its
        // conversations in this turn of the loop.
        if (pipelined) {
            unsetenv("SPOOLIX_PIPELINING");
        } else {
            setenv("SPOOLIX_PIPELINING", "0", 1);
        }
        std::unique_ptr<CSpoolixDoc> doc;
        proxy.ClearLog();
        RunDocListing(settings, messages, &doc);
        const int listing = LastTrips(proxy);
        // One message is marked, the last, so the deletion's count shows the waits of the
        // conversation itself rather than of many DELE commands.
        doc->MarkForDeletion(messages - 1);
        proxy.ClearLog();
        doc->DeleteMarkedMail();
        // Copied before the log is cleared again below; the first entry is the deletion and the
        // second the check after QUIT.
        const auto deletion = proxy.Connections();
        // Puts back the message just deleted, because the second turn lists again and expects the
        // same count. The sample numbers are messages and then messages + 1.
        dovecot.AddMessage(SampleMessage(messages + (pipelined ? 0 : 1)));
        // More lines of the message shown, as 続きを取得 fetches them.
        doc->m_bShowBody = true;
        // With the log empty, LastTrips gives 0 if the fetch opens no connection, instead of
        // counting the check after QUIT.
        proxy.ClearLog();
        const int index = 0;
        // The message is made the previewed one before more of its lines are asked for.
        doc->SetPreviewMail(index);
        doc->FetchMoreLines(index);
        const int moreLines = LastTrips(proxy);
        std::printf("%s: listing %d, deletion %d, check after QUIT %d, more lines %d\n",
                    pipelined ? "pipelined" : "one command at a time", listing,
                    deletion.empty() ? 0 : deletion[0].turns + 1,
                    deletion.size() > 1 ? deletion[1].turns + 1 : 0, moreLines);
    }
    // Leaves the process with the variable unset, whatever it held when the program started.
    unsetenv("SPOOLIX_PIPELINING");
    return 0;
}

// One run for each round trip, without rounds or medians, since waiting for every reply makes a
// run long. The variable is set after StartDovecot, so the uncounted first listing does not have
// to go one command at a time.
int Sequential(int messages, const std::vector<int>& rtts) {
    Dovecot dovecot;
    if (!StartDovecot(dovecot, messages)) return 1;
    Proxies proxies(dovecot, rtts);
    setenv("SPOOLIX_PIPELINING", "0", 1);
    for (int rtt : rtts) {
        const DocRun run = RunDocListing(SettingsFor(dovecot, proxies[rtt].Port()), messages);
        // A run of 400 s over 10,000 messages prints as 40.00 ms a message.
        std::printf("one command at a time, %d messages, %d ms: %.1f s (%.2f ms a message), "
                    "%d round trips waited\n",
                    messages, rtt, run.seconds, run.seconds * 1000 / messages,
                    LastTrips(proxies[rtt]));
        // Shows each result as soon as it is known, even when the output goes to a file or pipe
        // and is buffered.
        std::fflush(stdout);
    }
    return 0;
}

// Starts Dovecot itself instead of calling StartDovecot, whose first listing would already have
// raised the peak before it is read.
int Memory(int messages) {
    Dovecot dovecot;
    for (int i = 0; i < messages; ++i) dovecot.AddMessage(SampleMessage(i));
    std::string reason;
    if (!dovecot.Start(&reason)) {
        std::fprintf(stderr, "Dovecot cannot be started: %s\n", reason.c_str());
        return 1;
    }
    // A peak never falls, so this reading includes what making the sample messages took. The later
    // peak shows only how far the listing went beyond it.
    const long before = PeakKiB();
    const DocRun run = RunDocListing(SettingsFor(dovecot, dovecot.Port()), messages);
    std::printf(
        "memory: %d messages listed (pipelined, no delay) in %.2f s; peak %.1f MiB "
        "(%.1f MiB before the listing)\n",
        messages, run.seconds, PeakKiB() / 1024.0, before / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "listing";
    // Gives the argument at a position, or the default when the command line is shorter, so
    // arguments can be left out only from the end.
    auto number = [&](int at, int fallback) { return argc > at ? std::atoi(argv[at]) : fallback; };
    auto rtts = [&](int at, const char* fallback) {
        return NumberList(argc > at ? argv[at] : fallback);
    };
    // Positions are the same in the modes that take them: messages, round trips, rounds.
    if (mode == "listing") return Listing(number(2, 10000), rtts(3, "20,100,200"), number(4, 3));
    if (mode == "sweep") return Sweep(number(2, 10000), rtts(3, "20,100,200"), number(4, 3));
    if (mode == "deletion") return Deletion(number(2, 10000), rtts(3, "20,100"), number(4, 3));
    if (mode == "trips") return Trips(number(2, 200));
    if (mode == "sequential") return Sequential(number(2, 10000), rtts(3, "20,100,200"));
    if (mode == "memory") return Memory(number(2, 10000));
    std::fprintf(stderr, "usage: pipelined_bench listing|sweep|deletion|trips|sequential|memory ...\n");
    // An unknown mode returns 2, apart from the 1 of a Dovecot that did not start.
    return 2;
}
