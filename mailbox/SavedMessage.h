// Saving one message to a file of the user's: the name suggested for it,
// and the writing. The file holds the message as the server holds it, byte
// for byte (CR LF line ends, the dot-stuffing undone); it is written beside
// the file chosen and put in its place only once it is whole, of LIST's
// size and on the disk, so that a failure or a stop leaves the folder as
// it was.
#pragma once

#include <string>

#include "mail/MailHeader.h"
#include "mailbox/FileSystem.h"
#include "mailbox/MessageCommands.h"
#include "mailbox/StagedFile.h"

// "2026-12-01 1005 件名.eml" (UTF-8) from the message's date, in local time,
// and its decoded subject; characters that file systems or other systems
// refuse (/ \ : * ? " < > | and control characters) become "_", and the
// name stays within 200 bytes. Without a date or a subject the name has
// what is there ("message.eml" for neither).
std::string SuggestedFileName(const CMailHeader& record);

class CSavedMessage : public IRetrievedData {
public:
    CSavedMessage(CFileSystem& files, std::string path);

    void Begin(int number, long size) override;
    void Data(std::string_view bytes) override;
    void End() override;

    // Puts the file written in place of path; false with the reason (CP932).
    bool Commit(std::string* failure);

private:
    CFileSystem& m_files;
    std::string m_strPath;
    CStagedFile m_file;
    long m_nSize = -1;
    std::string m_strFailure;  // CP932
};
