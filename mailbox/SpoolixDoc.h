// The program's single document: the table of messages from the last
// listing, the POP3 client through which every conversation runs, and the
// flags that decide which commands are enabled and what the preview shows.
//
// A pass (the listing or the verified deletion, each in a file of its own)
// runs synchronously from its first command to QUIT; the document shows the
// wait cursor around it, reports its failures in message boxes and applies
// its outcome to the table, which only the document owns.
//
// View-update hints: 0 when the table changed (views rebuild, the preview
// empties), -1 when the body display was switched, n (from the list view)
// when message n became current.
#pragma once

#include <string>

#include "fw/Document.h"
#include "fw/UiServices.h"
#include "mailbox/DeletionPass.h"
#include "mailbox/MailTable.h"
#include "mailbox/Settings.h"
#include "net/Pop3.h"

class CBlockingSocketException;

class CSpoolixDoc : public CDocument {
public:
    // settings and ui stand in for the application object and the main
    // window; both outlive the document.
    CSpoolixDoc(CSettings& settings, IUiServices& ui);
    ~CSpoolixDoc() override;

    bool m_bShowBody = false;
    // Some record of the table was read on the server; false whenever the
    // table is emptied.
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
    // Frees every record and clears m_bHasRead with them.
    void ClearMailList();
    int GetMailCount() const { return m_MailArray.GetSize(); }
    // The records held: entries 0 to GetRecordCount() - 1 (see CMailTable).
    int GetRecordCount() const { return m_MailArray.GetRecordCount(); }
    CMailHeader* GetMail(int index) const { return m_MailArray.GetAt(index); }

    // Sets the delete mark of the record at index; always true.
    bool MarkForDeletion(int index);
    // The verified deletion pass; true when it ended without a message box.
    bool DeleteMarkedMail();

    // Commands (also reachable through command routing).
    void OnFileConnect();
    void OnFileDisconnect();
    void OnViewShowBody();
    void OnEditDeleteRead();

private:
    void SetStatus(const std::string& text);
    void ShowError(const CBlockingSocketException& e);
    // Sets m_bHasRead when a record of the table was read on the server.
    void NoteReadRecords();
    void ClearMarks();
    // Drops, renumbers and orders the records as the pass found the server.
    void ApplyDeletion(const CDeletionPass::Result& outcome);

    CSettings& m_settings;
    IUiServices& m_ui;
};
