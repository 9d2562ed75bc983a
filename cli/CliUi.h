// The services the document asks of its user interface, on a terminal:
// message boxes are written to standard error, the login prompt asks the
// password on the terminal without echo, the wait and its progress are the
// progress bar (when standard error is a terminal and -q was not given),
// and the waits of a pass look for Ctrl+C.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "cli/ProgressBar.h"
#include "fw/UiServices.h"

class CCliUi : public IUiServices {
public:
    struct Options {
        bool quiet = false;     // -q: nothing but errors
        bool progress = false;  // draw the progress bar
        bool mayPrompt = true;  // a password may be asked on the terminal
    };
    // err: where messages go; cancel: called while a pass waits once a
    // signal arrived.
    CCliUi(std::ostream& err, Options options, std::function<void()> cancel);
    ~CCliUi() override;

    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    bool RunLoginDialog(CLoginFields& fields) override;
    bool AskNumber(const std::string& prompt, int& value, int minimum, int maximum) override;
    bool ConfirmDeletion(CDeletionConfirmation& confirmation) override;
    bool AskSavePath(const std::string& suggestedName, std::string& path) override;
    void SetStatusText(const std::string& text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetProgress(int done, int total) override;

    // The file a message is saved to.
    void SetSavePath(std::string path) { m_strSavePath = std::move(path); }
    // Boxes that told of a failure (not those that only inform).
    int FailureBoxes() const { return m_nFailureBoxes; }
    // The login prompt was wanted and could not be shown: no terminal.
    bool PromptRefused() const { return m_bPromptRefused; }
    // A line of the program's own on standard error (dropped under -q
    // unless it is an error).
    void Say(const std::string& utf8, bool error = false);

private:
    void Write(const std::string& text);

    std::ostream& m_err;
    Options m_options;
    std::function<void()> m_cancel;
    CProgressBar m_bar;
    int m_nWaitDepth = 0;
    int m_nPrompts = 0;
    int m_nFailureBoxes = 0;
    bool m_bPromptRefused = false;
    std::string m_strSavePath;
};

// Core text (CP932 with CR LF) as lines for a terminal (UTF-8, LF).
std::string TerminalText(const std::string& sjis);
