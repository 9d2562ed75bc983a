// The user interface services of the running application: Qt message boxes,
// the login dialog, the confirmation of a deletion, the file dialog for
// saving a message, the main frame's status line and the wait cursor.
//
// While the wait cursor shows (a server pass), the main window keeps
// painting: socket waits pump the events at least every 50 ms. The busy
// window takes no input but what cancels the pass (Esc, the 中止 button,
// closing the window); any other input is dropped.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <optional>
#include <string>
#include <utility>

#include "fw/UiServices.h"

class CMainFrame;

class QtUiServices : public IUiServices {
public:
    QtUiServices() = default;
    ~QtUiServices() override;

    void SetFrame(CMainFrame* frame) { m_pFrame = frame; }

    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    bool RunLoginDialog(CLoginFields& fields) override;
    bool AskNumber(const std::string& prompt, int& value, int minimum, int maximum) override;
    bool ConfirmDeletion(CDeletionConfirmation& confirmation) override;
    bool AskSavePath(const std::string& suggestedName, std::string& path) override;
    void SetStatusText(const std::string& text) override;
    void SetStatusCount(const char* utf8Format, int first, int second) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetProgress(int done, int total) override;

private:
    // Shows the status text and the progress held back, if any.
    void ShowPending();

    CMainFrame* m_pFrame = nullptr;
    int m_nWaitDepth = 0;
    // Whether a text given now waits for its time (during a pass, texts
    // are shown at most every 50 ms).
    bool HoldsBack() const;

    QString m_strSaveFolder;  // where the last message was saved
    // During a pass: what is shown at most every 50 ms.
    QElapsedTimer m_sinceShown;
    std::optional<std::string> m_pendingStatus;
    // A text to be made only when shown (SetStatusCount).
    struct Count {
        const char* format;
        int first;
        int second;
    };
    std::optional<Count> m_pendingCount;
    std::optional<std::pair<int, int>> m_pendingProgress;
};
