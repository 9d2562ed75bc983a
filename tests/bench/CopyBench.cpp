// Benchmark of the passes over a real network's round trip, with the
// deletion that keeps a copy of each message first (pipelined_bench has the
// window sweeps, phases and round trips): a private
// Dovecot on 127.0.0.1 holds N messages of about 2.3 KB, reached through a
// delay proxy that adds the round trip (20 ms unless told otherwise). In one
// run it measures the proxy's own round trip (NOOP), then lists the mailbox
// with the document (pipelined, as with any server that offers PIPELINING),
// with the listing pass at other windows, with a minimal pipelined client
// (LIST once, TOP in a window of 1,000: the bound of what pipelining can
// give), and with the document one command at a time (SPOOLIX_PIPELINING=0);
// then it deletes every tenth of the first 10,000 messages, and does the same
// in a second mailbox with a copy of each message kept first.
//
//   copy_bench [messages=10000] [rtt-ms=20] [sequential-messages=all]
//   copy_bench copy [megabytes=200] [rtt-ms=20]
//                                       one message that large: a plain RETR by
//                                       a minimal client against the deletion
//                                       with a copy, and the peak memory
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
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMailbox.h"
#include "bench/MinimalPop3Client.h"
#include "mailbox/Conversation.h"
#include "mailbox/ListingPass.h"
#include "mailbox/SpoolixDoc.h"
#include "net/PipelineWindow.h"
#include "support/DelayProxy.h"
#include "support/Dovecot.h"
#include "support/FakeUi.h"
#include "support/TempDir.h"

namespace {

using benchmailbox::PeakKiB;
using benchmailbox::SampleMessage;
using namespace minimalpop3;

CSettings SettingsFor(const Dovecot& dovecot, int port) {
    CSettings settings;
    settings.m_strServer = "127.0.0.1:" + std::to_string(port);
    settings.m_strUser = dovecot.User();
    settings.m_strPassword = dovecot.Password();
    return settings;
}

double RunDocListing(const CSettings& settings, int expected, CSpoolixDoc** keep = nullptr) {
    static FakeUi ui;
    static CSettings held;
    held = settings;
    auto* doc = new CSpoolixDoc(held, ui);
    doc->OnNewDocument();
    const auto start = Clock::now();
    doc->ConnectToServer(false);
    const double seconds = Since(start);
    if (!doc->m_bConnected || doc->GetMailCount() != expected) {
        std::fprintf(stderr, "listing failed (%d records)\n", doc->GetMailCount());
        std::exit(1);
    }
    if (keep) {
        *keep = doc;
    } else {
        delete doc;
    }
    return seconds;
}

double RunPassWithWindow(const CSettings& settings, int expected, int window) {
    CPop3 pop3;
    FakeUi ui;
    CMailTable table;
    CListingPass pass(pop3, settings, ui);
    pass.SetWindow(window);
    const auto start = Clock::now();
    pass.Run(table);
    const double seconds = Since(start);
    if (table.GetRecordCount() != expected) std::fprintf(stderr, "window %d: short\n", window);
    return seconds;
}

// RETR 1 read as raw bytes up to the terminating line: the bound of what
// fetching a message whole can give. Gives the bytes received.
size_t RetrMinimal(const Dovecot& dovecot, int port) {
    MinimalClient client(Dial(port));
    LogIn(client, dovecot);
    client.Send("RETR 1\r\n");
    const size_t bytes = client.SkipData();
    client.Send("QUIT\r\n");
    client.Line();
    return bytes;
}

// Lists the mailbox through settings and deletes every tenth message, with
// copies into folder when it is not empty. Prints the time.
void RunDeletion(const CSettings& settings, int messages, const std::string& folder) {
    CSpoolixDoc* doc = nullptr;
    RunDocListing(settings, messages, &doc);
    int marked = 0;
    for (int i = 9; i < doc->GetMailCount(); i += 10, ++marked) doc->MarkForDeletion(i);
    if (!folder.empty()) doc->SetCopyChoice({true, folder});
    const auto start = Clock::now();
    const bool deleted = doc->DeleteMarkedMail();
    const double deletion = Since(start);
    std::printf("deleting %d marked of %d, pipelined%s: %8.2f s%s; %d left\n", marked, messages,
                folder.empty() ? "" : ", with copies", deletion, deleted ? "" : " (with a box)",
                doc->GetMailCount());
    delete doc;
}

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

// One message of megabytes, written into the maildir in pieces.
int AddLargeMessage(Dovecot& dovecot, int megabytes) {
    const size_t size = static_cast<size_t>(megabytes) << 20;
    size_t written = 0;
    return dovecot.AddMessageFrom([&](std::string& chunk) {
        chunk.clear();
        if (written == 0) {
            chunk =
                "Message-ID: <large@spoolix.test>\nFrom: taro@example.jp\n"
                "To: alice@example.jp\nDate: Tue, 1 Dec 2026 09:00:00 +0900\n"
                "Subject: large\nContent-Type: application/octet-stream\n"
                "Content-Transfer-Encoding: base64\n\n";
        }
        while (written + chunk.size() < size && chunk.size() < (1 << 20)) {
            chunk += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\n";
        }
        written += chunk.size();
        return !chunk.empty();
    });
}

// A plain RETR of one large message by the minimal client, then its
// deletion by the document with a copy kept first: time, throughput and the
// process's peak memory before and after.
int CopyLarge(int megabytes, int rttMs) {
    Dovecot dovecot;
    AddLargeMessage(dovecot, megabytes);
    std::string reason;
    if (!dovecot.Start(&reason)) {
        std::fprintf(stderr, "Dovecot cannot be started: %s\n", reason.c_str());
        return 1;
    }
    // The proxy runs in this process: the data it holds back counts in the
    // peak memory; with a round trip of 0 there is none.
    std::unique_ptr<DelayProxy> proxy;
    if (rttMs > 0) {
        proxy =
            std::make_unique<DelayProxy>(dovecot.Port(), std::chrono::microseconds(rttMs * 500));
    }
    const int port = proxy ? proxy->Port() : dovecot.Port();
    RetrMinimal(dovecot, dovecot.Port());  // Dovecot reads the file once into its cache
    std::printf("one message of %d MB in Dovecot on 127.0.0.1, %s %d ms\n", megabytes,
                proxy ? "through a delay proxy of" : "no delay proxy,", rttMs);
    auto start = Clock::now();
    const size_t bytes = RetrMinimal(dovecot, port);
    double seconds = Since(start);
    std::printf("minimal client, RETR:             %7.2f s  %7.1f MB/s\n", seconds,
                bytes / seconds / (1 << 20));
    const long before = PeakKiB();
    TempDir dir;
    CSettings settings = SettingsFor(dovecot, port);
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.OnNewDocument();
    doc.ConnectToServer(false);
    if (doc.GetMailCount() != 1) {
        std::fprintf(stderr, "listing failed\n");
        return 1;
    }
    ui.savePathAnswers = {dir.Path() + "/saved.eml"};
    start = Clock::now();
    const bool saved = doc.SaveMail(0);
    seconds = Since(start);
    std::printf("Spoolix, メールを保存 (RETR to a file): %7.2f s  %7.1f MB/s%s\n", seconds,
                bytes / seconds / (1 << 20), saved ? "" : " (failed)");
    doc.MarkForDeletion(0);
    doc.SetCopyChoice({true, dir.Path() + "/deleted"});
    start = Clock::now();
    const bool deleted = doc.DeleteMarkedMail();
    seconds = Since(start);
    std::printf(
        "Spoolix, deletion with the copy:  %7.2f s  %7.1f MB/s%s (the check after QUIT "
        "included)\n",
        seconds, bytes / seconds / (1 << 20), deleted ? "" : " (with a box)");
    std::printf("peak memory of the process: %.1f MiB (%.1f MiB before Spoolix's part)\n",
                PeakKiB() / 1024.0, before / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "copy") == 0) {
        return CopyLarge(argc > 2 ? std::atoi(argv[2]) : 200, argc > 3 ? std::atoi(argv[3]) : 20);
    }
    const int messages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rttMs = argc > 2 ? std::atoi(argv[2]) : 20;
    const int sequential = argc > 3 ? std::atoi(argv[3]) : messages;

    Dovecot dovecot;
    if (!StartDovecot(dovecot, messages)) return 1;
    DelayProxy proxy(dovecot.Port(), std::chrono::microseconds(rttMs * 500));
    const CSettings viaProxy = SettingsFor(dovecot, proxy.Port());
    std::printf("%d messages in Dovecot on 127.0.0.1, TOP n 10, through a delay proxy of %d ms\n",
                messages, rttMs);
    std::printf("proxy round trip (median NOOP): %.1f ms\n", RoundTripMs(dovecot, proxy.Port()));

    const double minimal = RunMinimal(dovecot, proxy.Port(), messages, 1000);
    std::printf("minimal pipelined client (window 1000): %8.2f s\n", minimal);
    const double pipelined = RunDocListing(viaProxy, messages);
    std::printf("Spoolix, pipelined (window %d):        %8.2f s  (%.2fx the minimal client)\n",
                kPipeliningWindow.m_nCommands, pipelined, pipelined / minimal);
    for (int window : {32, 128, 512, 2048}) {
        std::printf("  listing pass with window %4d:        %8.2f s\n", window,
                    RunPassWithWindow(viaProxy, messages, window));
    }
    setenv("SPOOLIX_PIPELINING", "0", 1);
    double oneByOne = 0;
    if (sequential >= messages) {
        oneByOne = RunDocListing(viaProxy, messages);
        std::printf("Spoolix, one command at a time:        %8.2f s  (%.0fx the pipelined)\n",
                    oneByOne, oneByOne / pipelined);
    } else if (sequential > 0) {
        Dovecot small;
        if (!StartDovecot(small, sequential)) return 1;
        DelayProxy smallProxy(small.Port(), std::chrono::microseconds(rttMs * 500));
        oneByOne = RunDocListing(SettingsFor(small, smallProxy.Port()), sequential);
        std::printf("Spoolix, one command at a time, %d messages: %.2f s (%.2f ms a message)\n",
                    sequential, oneByOne, oneByOne * 1000 / sequential);
    }
    unsetenv("SPOOLIX_PIPELINING");

    // Deletion of every tenth message (1,000 of 10,000), pipelined; then the
    // same in a mailbox as large again, with copies.
    RunDeletion(viaProxy, messages, "");
    Dovecot again;
    if (!StartDovecot(again, messages)) return 1;
    DelayProxy againProxy(again.Port(), std::chrono::microseconds(rttMs * 500));
    TempDir copies;
    RunDeletion(SettingsFor(again, againProxy.Port()), messages, copies.Path() + "/deleted");
    return 0;
}
