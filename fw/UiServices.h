// The services of the user interface that the document and the views use:
// message boxes, the login prompt, a number prompt, the confirmation of a
// deletion, the choice of a file to save to, the status line and the wait
// cursor.
// The Qt application and the command line (cli/CliUi) provide them; tests
// use a recording fake.
//
// Every text is a CP932 byte string.
#pragma once

#include <string>

// Message box styles and results.
enum : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_TYPEMASK = 0x0F,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1, IDCANCEL = 2 };

// The confirmation of a deletion: what it shows, and what the user chose.
struct CDeletionConfirmation {
    std::string m_strWarning;  // the warning that deleted mail never comes back
    std::string m_strSummary;  // how many messages, how many bytes
    // Whether a copy of each message is kept before it is deleted, and the
    // folder the copies go to (a path in the file system's bytes).
    bool m_bKeepCopies = false;
    std::string m_strFolder;
};

// The five fields of the login prompt.
struct CLoginFields {
    std::string m_strServer;
    std::string m_strUser;
    std::string m_strPassword;
    int m_nBodyLines = 0;
    int m_nTimeout = 0;
};

class IUiServices {
public:
    virtual ~IUiServices() = default;

    // A modal box with the caption, the text and the buttons and icon of
    // style; returns IDOK or IDCANCEL.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
    // The modal login prompt, filled from fields. On OK, fields receives the
    // five values and the result is true; on Cancel fields is unchanged.
    virtual bool RunLoginDialog(CLoginFields& fields) = 0;
    // A modal prompt for a whole number between minimum and maximum, shown
    // with prompt and starting at value. On OK, value receives the number
    // and the result is true; on Cancel value is unchanged.
    virtual bool AskNumber(const std::string& prompt, int& value, int minimum, int maximum) = 0;
    // The modal confirmation of a deletion (OK the default button), filled
    // from confirmation. On OK, confirmation receives the user's choice of
    // copies and folder and the result is true; on Cancel it is unchanged.
    virtual bool ConfirmDeletion(CDeletionConfirmation& confirmation) = 0;
    // A modal prompt for the file to save a message to, suggesting
    // suggestedName (UTF-8) in the folder chosen last. On OK, path receives
    // the file's path (the file system's bytes) and the result is true; a
    // file already there has been agreed to be replaced.
    virtual bool AskSavePath(const std::string& suggestedName, std::string& path) = 0;
    // Replaces the text of the status line; the text is visible when the
    // call returns, also while a server pass keeps the program busy. During
    // a pass, which may give a text for every message, texts are shown at
    // most about every 50 ms: one that comes sooner is shown when that time
    // is up (at the latest when the pass waits or ends).
    virtual void SetStatusText(const std::string& text) = 0;
    // The status text that utf8Format (printf-style, with at most two %d)
    // makes of first and second, made only when it is shown: a pass that
    // counts every message pays for the few texts shown, not for one a
    // message. It is shown as SetStatusText shows its text (the default
    // makes the text at once and does just that).
    virtual void SetStatusCount(const char* utf8Format, int first, int second);
    // The wait cursor; calls nest. While it shows, a server pass runs: the
    // window shows a progress bar and a button that cancels the pass.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // The progress bar of the running pass: done of total steps; total 0
    // while the number of steps is not known yet.
    virtual void SetProgress(int done, int total) = 0;
};

// The CP932 text of a status count (see SetStatusCount).
std::string StatusCountText(const char* utf8Format, int first, int second);

// The application's title, the caption of every message box.
inline constexpr const char* kAppTitle = "Spoolix";

// A message box captioned with the application's title; a style that names
// no icon gets the warning icon.
int AfxMessageBox(IUiServices& ui, const std::string& text, unsigned style = MB_OK);

// Shows the wait cursor for the life of the object.
class CWaitCursor {
public:
    explicit CWaitCursor(IUiServices& ui) : m_ui(ui) { m_ui.BeginWaitCursor(); }
    ~CWaitCursor() { m_ui.EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    IUiServices& m_ui;
};
