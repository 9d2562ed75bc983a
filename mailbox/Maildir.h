// A Maildir folder (cur/ new/ tmp/) that copies of messages are delivered
// into the way every Maildir reader (mutt, Dovecot, Thunderbird's import)
// takes them: each message is written into tmp/ under a name no other
// delivery has, synced to the disk, moved into new/, and new/ is synced, so
// that a message delivered survives a crash.
//
// Messages come as a POP3 server sends them, with CR LF line ends, and are
// stored as Maildir stores them: each CR LF becomes LF, every other byte
// stays as it came.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailbox/FileSystem.h"
#include "mailbox/StagedFile.h"

class CMaildir {
public:
    explicit CMaildir(std::string folder, CFileSystem& files = SystemFiles());

    // Makes the folder (and the folders above it) and its cur/, new/ and
    // tmp/ where they are missing, and makes sure that tmp/ and new/ can be
    // written; false, with the reason in *failure (CP932), when not.
    bool Prepare(std::string* failure) const;
    const std::string& Folder() const { return m_strFolder; }
    std::string Sub(const char* name) const { return m_strFolder + "/" + name; }
    CFileSystem& Files() const { return m_files; }
    // A file name that no other delivery has: "<seconds>.M<microseconds>
    // P<process>Q<count>.<host>", the host's "/" and ":" written as \057
    // and \072.
    static std::string UniqueName();

private:
    std::string m_strFolder;
    CFileSystem& m_files;
};

// One message on its way into a Maildir: Write as its bytes arrive, Finish
// once it is whole, then Deliver. A delivery that does not get that far
// leaves nothing behind in tmp/.
class CMaildirDelivery {
public:
    // Creates the message's file in tmp/.
    explicit CMaildirDelivery(const CMaildir& maildir);

    // bytes as the server sent them; line ends become LF.
    bool Write(std::string_view bytes);
    // Writes out the rest and syncs the file.
    bool Finish();
    // Moves the finished file into new/ (under a name no file there has);
    // then syncs new/ when syncFolder (else SyncNew must follow before the
    // message may count as kept).
    bool Deliver(bool syncFolder);

    bool Failed() const { return m_file.Failed(); }
    // What failed (CP932), empty when nothing did.
    const std::string& Failure() const { return m_file.Failure(); }
    // The bytes given to Write, counted as they came.
    uint64_t Octets() const { return m_nOctets; }
    // The file in tmp/, or in new/ once delivered.
    const std::string& Path() const { return m_file.Path(); }

private:
    const CMaildir& m_maildir;
    CStagedFile m_file;
    uint64_t m_nOctets = 0;
    bool m_bPendingCr = false;  // a CR at the end of the last piece
};

// Syncs the new/ folder of maildir, so that what was delivered into it
// without a sync survives a crash; false with the reason (CP932).
bool SyncNew(const CMaildir& maildir, std::string* failure);
