// What the message list benchmarks share: a mailbox of 10,000 messages (or
// SPOOLIX_BENCH_ROWS)
// with Japanese and plain senders and subjects, sizes and dates that differ
// from row to row; the list (and the preview) shown on the offscreen
// platform; and the main program.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSplitter>
#include <algorithm>
#include <string>
#include <vector>

#include "mailbox/SpoolixDoc.h"
#include "support/FakeUi.h"
#include "ui/HeaderView.h"
#include "ui/MailRecords.h"
#include "ui/SpoolixView.h"

namespace benchmails {

// 10,000 rows, or as many as SPOOLIX_BENCH_ROWS says.
inline int Rows() {
    const QByteArray rows = qgetenv("SPOOLIX_BENCH_ROWS");
    return rows.isEmpty() ? 10000 : std::max(1, rows.toInt());
}

inline std::vector<mailrecords::Mail> Mails() {
    const int kRows = Rows();
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<mailrecords::Mail> mails;
    for (int i = 0; i < kRows; ++i) {
        mailrecords::Mail mail;
        mail.size = 1000 + (37 * i) % 90000;
        mail.read = i % 3 == 0;
        if (i % 2 == 0) {
            mail.from = std::string(mailrecords::kYamadaTaro) + " <taro@example.jp>";
            mail.subject = i % 4 == 0 ? mailrecords::kLongSubject : mailrecords::kMeetingPapers;
        } else {
            mail.from = "someone" + std::to_string(i) + "@example.org (Some One)";
            mail.subject = "Weekly report number " + std::to_string(i);
        }
        mail.date = "Mon, " + std::to_string(1 + (i * 7) % 28) + " " + kMonths[(i * 5) % 12] +
                    " 2024 " + std::to_string(10 + i % 14) + ":" + std::to_string(10 + i % 50) +
                    ":00 +0900";
        if (i % 97 == 0) mail.date = "not a date";
        mail.extraLines = {"To: alice@example.jp\r\n", "Received: from mx.example.jp\r\n"};
        mail.body = "First line of the body\r\nSecond line\r\n";
        mails.push_back(mail);
    }
    return mails;
}

// The document filled with Mails(), the list above the preview (when
// asked for; in the readable view with the body shown when readable) in a
// shown window, rebuilt as after a listing.
struct ShownList {
    CSettings settings;
    FakeUi ui;
    CSpoolixDoc doc{settings, ui};
    QSplitter window{Qt::Vertical};
    CSpoolixView* list;
    CHeaderView* preview = nullptr;

    explicit ShownList(bool withPreview, bool readable = false) {
        doc.m_bReadable = readable;
        doc.m_bShowBody = readable;
        mailrecords::FillTable(doc, Mails());
        list = new CSpoolixView(ui, &window);
        doc.AddView(list);
        if (withPreview) {
            preview = new CHeaderView(ui, &window);
            doc.AddView(preview);
        }
        list->OnInitialUpdate();
        if (preview) preview->OnInitialUpdate();
        window.resize(1100, 600);
        window.show();
        QApplication::processEvents();
        Rebuild();  // the first update ran before the columns were made
        Idle();
    }

    // The rebuild after a listing, with the repaint that follows.
    void Rebuild() {
        doc.UpdateAllViews(nullptr, 0);
        QApplication::processEvents();
        ui.statusTexts.clear();
        ui.events.clear();
    }

    // The program idle until the list has made what it makes while idle.
    void Idle() {
        while (list->HasRowsToPrepare()) QApplication::processEvents();
    }
};

inline int RunBenchmarks(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchmails
