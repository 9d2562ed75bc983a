// Rebuilding the message list from a table of 10,000 records (hint 0), as
// after a listing, with the window shown on the offscreen platform. Timed
// up to and including the repaint that follows.
//   BM_Rebuild/list           the list alone
//   BM_Rebuild/list_and_preview  with the preview pane attached after it, as in
//                             the main window (each row the rebuild fills is
//                             announced to it)
//   BM_Rebuild/list_and_readable_preview  the same with the preview in the
//                             readable view, body shown

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSplitter>
#include <memory>
#include <vector>

#include "mailbox/SpoolixDoc.h"
#include "support/FakeUi.h"
#include "ui/HeaderView.h"
#include "ui/MailRecords.h"
#include "ui/SpoolixView.h"

namespace {

constexpr int kRows = 10000;

std::vector<mailrecords::Mail> Mails() {
    std::vector<mailrecords::Mail> mails;
    for (int i = 0; i < kRows; ++i) {
        mailrecords::Mail mail;
        mail.size = 1000 + 37 * i;
        mail.read = i % 3 == 0;
        if (i % 2 == 0) {
            mail.from = std::string(mailrecords::kYamadaTaro) + " <taro@example.jp>";
            mail.subject = i % 4 == 0 ? mailrecords::kLongSubject : mailrecords::kMeetingPapers;
        } else {
            mail.from = "someone" + std::to_string(i) + "@example.org (Some One)";
            mail.subject = "Weekly report number " + std::to_string(i);
        }
        mail.extraLines = {"To: alice@example.jp\r\n", "Received: from mx.example.jp\r\n"};
        mail.body = "First line of the body\r\nSecond line\r\n";
        mails.push_back(mail);
    }
    return mails;
}

void BM_Rebuild(benchmark::State& state, bool withPreview, bool readable) {
    CSettings settings;
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    doc.m_bReadable = readable;
    doc.m_bShowBody = readable;
    mailrecords::FillTable(doc, Mails());

    QSplitter window(Qt::Vertical);
    auto* list = new CSpoolixView(ui, &window);
    doc.AddView(list);
    CHeaderView* preview = nullptr;
    if (withPreview) {
        preview = new CHeaderView(ui, &window);
        doc.AddView(preview);
    }
    list->OnInitialUpdate();
    if (preview) preview->OnInitialUpdate();
    window.resize(1100, 600);
    window.show();
    QApplication::processEvents();

    for (auto _ : state) {
        doc.UpdateAllViews(nullptr, 0);
        QApplication::processEvents();
        ui.statusTexts.clear();
        ui.events.clear();
    }
    if (list->GetItemCount() != kRows) state.SkipWithError("the list does not hold every row");
    state.counters["rows"] = list->GetItemCount();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Rebuild, list, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rebuild, list_and_preview, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rebuild, list_and_readable_preview, true, true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
