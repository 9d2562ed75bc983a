// The message list above the preview pane in a shown, active window,
// attached to one document in the order of the main window (list first,
// then preview), with a recording view attached last.
#pragma once

#include <QApplication>
#include <QPoint>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "mailbox/SpoolixDoc.h"
#include "support/FakePop3Server.h"
#include "support/FakeUi.h"
#include "ui/HeaderView.h"
#include "ui/MailRecords.h"
#include "ui/SpoolixView.h"

// Records the hints it is told.
class HintRecorder : public CView {
public:
    void OnUpdate(CView* /*sender*/, long hint, void* /*hintObject*/) override {
        hints.push_back(hint);
    }
    std::vector<long> hints;
};

// The DELE commands among lines a fake server received.
inline std::vector<std::string> DeleCommands(const FakePop3Server::Lines& lines) {
    std::vector<std::string> dele;
    for (const std::string& line : lines) {
        if (line.rfind("DELE", 0) == 0) dele.push_back(line);
    }
    return dele;
}

struct Panes {
    FakeUi ui;
    CSettings settings;
    CSpoolixDoc doc{settings, ui};
    QWidget window;
    CSpoolixView* list;
    CHeaderView* preview;
    HintRecorder recorder;

    Panes() {
        auto* layout = new QVBoxLayout(&window);
        auto* splitter = new QSplitter(Qt::Vertical, &window);
        layout->addWidget(splitter);
        list = new CSpoolixView(ui, splitter);
        preview = new CHeaderView(ui, splitter);
        splitter->addWidget(list);
        splitter->addWidget(preview);
        doc.AddView(list);
        doc.AddView(preview);
        doc.AddView(&recorder);
        list->OnInitialUpdate();
        preview->OnInitialUpdate();
        window.resize(1100, 500);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) qWarning("the test window is not active");
        list->setFocus();
        QApplication::processEvents();
    }

    // Fills the table and sends the rebuild hint, as a listing does.
    void Load(const std::vector<mailrecords::Mail>& mails) {
        mailrecords::FillTable(doc, mails);
        doc.UpdateAllViews(nullptr, 0);
        recorder.hints.clear();
        ui.statusTexts.clear();
    }

    // Lists the mailbox of server (user alice, password secret), as the
    // automatic connection does.
    void ConnectTo(const FakePop3Server& server) {
        settings.m_strServer = server.Address();
        settings.m_strUser = "alice";
        settings.m_strPassword = "secret";
        settings.m_nTimeout = 5;
        doc.ConnectToServer(false);
    }

    // A point on row (in the list's viewport), in column column, wherever
    // the row is shown.
    QPoint RowPoint(int row, int column = 4) const {
        return list->GetItemRect(row, column).center();
    }
    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, RowPoint(row));
    }
    void DoubleClick(int row) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(row));
    }

    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (int row = list->GetNextItem(-1, LVNI_SELECTED); row != -1;
             row = list->GetNextItem(row, LVNI_SELECTED)) {
            rows.push_back(row);
        }
        return rows;
    }
};
