// Draws the message list above the preview pane, with Japanese rows, marks
// and a selection, into a PNG file for looking at.
//
// Usage: list_preview_shot out.png [width height]
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QPixmap>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "mailbox/SpoolixDoc.h"
#include "support/FakeUi.h"
#include "ui/HeaderView.h"
#include "ui/ListViewEx.h"
#include "ui/MailRecords.h"
#include "ui/SpoolixView.h"

using mailrecords::Mail;

// Builds the table and both panes, puts the window into a state by the same calls a user's actions
// lead to, then grabs it. Returns 2 without an output path, 1 when the picture cannot be saved and
// 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png [width height]\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The size counts only as a pair: with a width but no height, argc is 3 and both defaults
    // apply.
    const int width = argc > 3 ? std::atoi(argv[2]) : 1100;
    const int height = argc > 3 ? std::atoi(argv[3]) : 420;

    CSettings settings;
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    Mail first;
    first.size = 1025;
    first.from = std::string(mailrecords::kYamadaTaro) + " <taro@example.jp>";
    first.subject = mailrecords::kMeetingPapers;
    first.read = true;
    // The body is raw ISO-2022-JP: one escape sequence switches to two-byte characters, the other
    // back to ASCII before the line break.
    first.body = "\x1b$B$h$m$7$/$*4j$$$7$^$9!#\x1b(B\r\nTaro\r\n";
    Mail second;
    second.size = 20480;
    second.from = "hanako@example.jp (" + std::string(mailrecords::kSuzukiHanako) + ")";
    second.subject = mailrecords::kLongSubject;
    Mail third;
    third.from = "list@example.org";
    third.subject = "Weekly digest, vol. 12";
    third.date = "Tue, 2 Jan 2024 18:30:05 +0000";
    Mail fourth;
    fourth.size = 3 * 1024 * 1024;
    fourth.from = "a.very.long.sender.address@subdomain.example.com";
    fourth.subject = "Re: Re: Fwd: report";
    // The third mail is passed twice, so four mails make five rows, the last one with index 4.
    mailrecords::FillTable(doc, {first, second, third, fourth, third});

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Vertical, &window);
    layout->addWidget(splitter);
    auto* list = new CSpoolixView(ui, splitter);
    auto* preview = new CHeaderView(ui, splitter);
    splitter->addWidget(list);
    splitter->addWidget(preview);
    // The list gets 200 pixels and the preview the rest, 220 at the default height.
    splitter->setSizes({200, height - 200});
    doc.AddView(list);
    doc.AddView(preview);
    list->OnInitialUpdate();
    preview->OnInitialUpdate();
    doc.UpdateAllViews(nullptr, 0);

    window.resize(width, height);
    window.show();
    window.activateWindow();
    list->setFocus();
    QApplication::processEvents();

    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Row 1 joins row 0 in the selection and takes the focus, so the toggle that follows meets two
    // selected rows. Row 3 is then marked by its index.
    list->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->OnToggleMark();
    list->ToggleRowMark(3);
    doc.m_bShowBody = true;
    doc.UpdateAllViews(nullptr, -1);
    list->SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);  // the preview shows message 1
    QApplication::processEvents();

    // QPixmap takes the image format from the suffix of the path, as none is given here.
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
