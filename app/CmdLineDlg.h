// The command-line options dialog: a summary of the program's switches in
// one label. It closes with Esc, Enter or its close box.
#pragma once

#include <QDialog>
#include <string>

class QKeyEvent;

class CCmdLineDlg : public QDialog {
    Q_OBJECT

public:
    explicit CCmdLineDlg(QWidget* parent = nullptr);

    // The summary, CP932, every piece ending in CR LF.
    static std::string OptionText();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
