// The user interface services of the running application: Qt message boxes,
// the login dialog, the main frame's status line and the wait cursor.
//
// While the wait cursor shows (a server pass), the main window keeps
// painting (socket waits pump the non-input events) but takes no input;
// input that arrived meanwhile is dropped when the pass ends.
#pragma once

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
    void SetStatusText(const std::string& text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

private:
    CMainFrame* m_pFrame = nullptr;
    int m_nWaitDepth = 0;
};
