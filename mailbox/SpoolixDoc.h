// The program's single document: the table of messages from the last
// listing, the POP3 client through which every conversation runs, and the
// flags that decide which commands are enabled and what the preview shows.
//
// A pass (the listing or the verified deletion, each in a file of its own)
// runs synchronously from its first command to QUIT; the document shows the
// wait cursor around it, reports its failures in message boxes and applies
// its outcome to the table, which only the document owns. A pass that fails
// or is cancelled closes its connection at once, without QUIT.
//
// CancelPass, called from the window while a pass runs (its waits keep the
// window alive), stops the pass within 50 ms: a cancelled listing keeps the
// records made so far as a listing that can be acted on; a cancelled
// deletion changes neither the server nor the table, marks included.
//
// View-update hints: 0 when the table changed (views rebuild, the preview
// empties), -1 when the body display was switched, n (from the list view)
// when message n became current.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "fw/Document.h"
#include "fw/UiServices.h"
#include "mailbox/MailTable.h"
#include "mailbox/Settings.h"
#include "net/Pop3.h"

class CSpoolixDoc : public CDocument {
public:
    // settings and ui stand in for the application object and the main
    // window; both outlive the document.
    CSpoolixDoc(CSettings& settings, IUiServices& ui);
    ~CSpoolixDoc() override;

    bool m_bShowBody = false;
    bool m_bHasRead = false;
    CMailTable m_MailArray;
    CPop3 m_Pop3;
    bool m_bConnected = false;

    void DeleteContents() override;
    // The automatic connection at start-up; the path is not used.
    bool OnOpenDocument(const char* path) override;

    // The connect flow: the login dialog when forced or when server, user ID
    // or password is empty, then the listing.
    void ConnectToServer(bool forceDialog);
    // The listing pass; true when the table holds a complete listing.
    bool CheckMail();
    void ClearMailList();
    int GetMailCount() const { return m_MailArray.GetSize(); }
    // The entries that hold records; the rest of the table is empty.
    int GetStoredMailCount() const { return m_MailArray.GetStoredCount(); }
    CMailHeader* GetMail(int index) const { return m_MailArray.GetAt(index); }

    // Sets the delete mark of the record at index; always true.
    bool MarkForDeletion(int index);
    // The verified deletion pass; true when it ended without a message box.
    bool DeleteMarkedMail();

    // Asks the running pass to stop; nothing when no pass runs.
    void CancelPass();
    bool IsPassRunning() const { return m_bPassRunning; }

    // Commands (also reachable through command routing).
    void OnFileConnect();
    void OnFileDisconnect();
    void OnViewShowBody();
    void OnEditDeleteRead();

private:
    enum class PassEnd { Done, Failed, Cancelled };
    // Runs body as a pass with the cancel flag armed; a failure or a cancel
    // closes the connection before anything is shown, and a failure is then
    // reported in a box.
    PassEnd RunPass(const std::function<void()>& body);
    PassEnd RunDeletion();
    void SetStatus(const std::string& text);
    // Sets m_bHasRead when a record of the table was read on the server.
    void NoteReadRecords();
    void ClearMarks();

    CSettings& m_settings;
    IUiServices& m_ui;
    std::atomic<bool> m_bCancelRequested{false};
    std::atomic<bool> m_bPassRunning{false};
    // The status text of the last listing when it was cancelled, else empty.
    std::string m_strStoppedAt;
};
