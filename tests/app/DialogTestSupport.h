// Helpers of the dialog tests: a closer for the message boxes a dialog
// opens, and the reference texts of the help dialogs.
#pragma once

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "fw/Text.h"

namespace dialogtest {

// Answers every message box that opens while it lives with its OK button,
// noting caption, text and icon. Its timer runs inside the box's own event
// loop, so a box never blocks the test.
class BoxCloser : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    BoxCloser() {
        connect(&m_timer, &QTimer::timeout, this, &BoxCloser::Poll);
        m_timer.start(5);
    }

    std::vector<Box> boxes;

private:
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) continue;
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                ok->click();
            } else {
                box->reject();
            }
        }
    }

    QTimer m_timer;
};

// The pieces of a text as the reference file lists them, one a line, each
// written as a quoted literal ending in \r\n: "text\r\n". Inside the quotes
// every character stands for itself, backslashes and quotes included; only
// the final \r\n means CR LF. Returns the pieces in CP932 with their CR LF;
// empty when the file cannot be read or a line is not in that form.
inline std::vector<std::string> ReferencePieces(const char* name) {
    std::vector<std::string> pieces;
    QFile file(QStringLiteral(SPOOLIX_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty()) continue;
        const std::string text = line.toStdString();
        const std::string tail = "\\r\\n\"";
        if (text.size() < 1 + tail.size() || text.front() != '"' ||
            text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
            return {};
        }
        pieces.push_back(Sjis(text.substr(1, text.size() - 1 - tail.size())) + "\r\n");
    }
    return pieces;
}

// Splits a CP932 text after each CR LF.
inline std::vector<std::string> SplitAfterCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        end = end == std::string::npos ? text.size() : end + 2;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace dialogtest
