// The usage dialog: the whole help text in a read-only, wrapping edit that
// always fills the window. The window can be resized, minimised and
// maximised; it closes with Esc, Enter or its close box. It is an ordinary
// dialog window, not a utility window: window managers give a utility
// window no task bar entry, so a minimised one could not be brought back
// while it holds the program modal.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QKeyEvent;
class QResizeEvent;
class QShowEvent;

class CUsageDlg : public QDialog {
    Q_OBJECT

public:
    // Composes the usage text anew.
    explicit CUsageDlg(QWidget* parent = nullptr);

    // The usage text, CP932, every line ending in CR LF. It is written into
    // the edit each time the dialog is shown.
    std::string m_strUsage;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Gives the edit the whole client area and clears any selection.
    void FitEditToClient();

    QPlainTextEdit* m_pEdit = nullptr;
};
