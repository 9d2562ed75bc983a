// Benchmark of the window during and after a listing: the whole program
// (main window, list, preview, the services of the running application) on
// the offscreen platform lists a private Dovecot of N messages through a
// delay proxy, as the Connect command does. A timer of 1 ms records every
// turn of the event loop; it tells when the first and the last row showed
// in the list, the longest time the window did not turn while the pass ran
// and after it (the end of the pass, the rebuild and its repaint), and the
// CPU the program spent; then how long after the pass the list had made
// every row's texts and what sorting and finding compare (while idle), and
// what a sort by subject and a find cost then.
//
//   QT_QPA_PLATFORM=offscreen list_pass_bench [messages=10000] [rtt-ms=20] [rounds=1]
//
// Figures are printed; nothing is asserted.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/SpoolixApp.h"
#include "bench/BenchMailbox.h"
#include "mailbox/SpoolixDoc.h"
#include "support/DelayProxy.h"
#include "support/Dovecot.h"
#include "ui/MainFrame.h"
#include "ui/SpoolixView.h"

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Figures {
    double firstRow = -1;   // s from the command
    double lastRow = -1;    // every row shown
    double passEnded = -1;  // the command returned
    double longestDuring = 0;  // ms
    double longestAfter = 0;   // ms
    int turnsDuring = 0;
    int slowTurnsDuring = 0;  // gaps over 40 ms
    double cpu = 0;
    double prepared = -1;  // s from the command: nothing left to make while idle
    double sortMs = 0;     // a sort by subject, with its repaint
    double findMs = 0;     // a find, with its repaint
};

Figures ListOnce(CSpoolixApp& app, int messages) {
    CMainFrame* frame = app.MainFrame();
    CSpoolixDoc* doc = app.Document();
    CSpoolixView* list = frame->ListView();
    Figures f;
    QElapsedTimer clock;
    qint64 lastTick = -1;
    bool lastBusy = false;
    bool ended = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const bool busy = frame->IsBusy();
        if (lastTick >= 0) {
            const double gap = (now - lastTick) / 1e6;
            if (lastBusy && busy) {
                f.longestDuring = std::max(f.longestDuring, gap);
                ++f.turnsDuring;
                f.slowTurnsDuring += gap > 40;
            } else if (lastBusy || ended) {
                f.longestAfter = std::max(f.longestAfter, gap);
            }
        }
        const int rows = list->GetItemCount();
        if (ended && f.prepared < 0 && !list->HasRowsToPrepare()) f.prepared = now / 1e9;
        if (rows > 0 && f.firstRow < 0) f.firstRow = now / 1e9;
        if (rows >= messages && f.lastRow < 0) f.lastRow = now / 1e9;
        lastTick = now;
        lastBusy = busy;
    });
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        ticker.start();
        const double cpu = CpuSeconds();
        clock.start();
        doc->ConnectToServer(false);
        f.passEnded = clock.nsecsElapsed() / 1e9;
        f.cpu = CpuSeconds() - cpu;
        ended = true;
        // The repaint that follows the rebuild counts as after the pass; the
        // loop runs on until the list has nothing left to make.
        QTimer::singleShot(300, &loop, [&] {
            if (f.prepared >= 0) loop.quit();
        });
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            const double since = clock.nsecsElapsed() / 1e9 - f.passEnded;
            if ((f.prepared >= 0 && since > 0.3) || since > 60) loop.quit();
        });
    });
    loop.exec();
    ticker.stop();
    QElapsedTimer action;
    action.start();
    list->SortBy(6, Qt::AscendingOrder);
    QApplication::processEvents();
    f.sortMs = action.nsecsElapsed() / 1e6;
    action.restart();
    list->SetFindText(QStringLiteral("77"));
    QApplication::processEvents();
    f.findMs = action.nsecsElapsed() / 1e6;
    list->SetFindText(QString());
    list->SortBy(-1, Qt::AscendingOrder);
    if (!doc->m_bConnected || doc->GetRecordCount() != messages) {
        std::fprintf(stderr, "listing failed (%d records)\n", doc->GetRecordCount());
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rtt = argc > 2 ? std::atoi(argv[2]) : 20;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    int qtArgc = 1;
    QApplication qt(qtArgc, argv);

    Dovecot dovecot;
    for (int i = 0; i < messages; ++i) dovecot.AddMessage(benchmailbox::SampleMessage(i));
    std::string reason;
    if (!dovecot.Start(&reason)) {
        std::fprintf(stderr, "Dovecot cannot be started: %s\n", reason.c_str());
        return 1;
    }
    DelayProxy proxy(dovecot.Port(), std::chrono::microseconds(rtt * 500));
    std::printf("%d messages through a delay proxy of %d ms, the whole window offscreen\n",
                messages, rtt);
    for (int round = 0; round <= rounds; ++round) {
        CSpoolixApp app;
        app.InitInstance({QStringLiteral("spoolix")});
        app.m_settings.m_strServer = "127.0.0.1:" + std::to_string(round == 0 ? dovecot.Port()
                                                                              : proxy.Port());
        app.m_settings.m_strUser = dovecot.User();
        app.m_settings.m_strPassword = dovecot.Password();
        app.MainFrame()->resize(1100, 700);
        const Figures f = ListOnce(app, messages);
        // The first listing builds Dovecot's index and is not counted.
        if (round == 0) continue;
        std::printf(
            "round %d: first row %.2f s, last row %.2f s, pass ended %.2f s; longest turn of the "
            "event loop during the pass %.1f ms (%d turns, %d over 40 ms), after it %.1f ms; "
            "CPU %.2f s; all prepared %.2f s, then a sort by subject %.1f ms, a find %.1f ms\n",
            round, f.firstRow, f.lastRow, f.passEnded, f.longestDuring, f.turnsDuring,
            f.slowTurnsDuring, f.longestAfter, f.cpu, f.prepared, f.sortMs, f.findMs);
        std::fflush(stdout);
    }
    return 0;
}
