// A file written under a name of its own and moved to where it belongs only
// once it is whole and on the disk: a failure, a stop or a crash never
// leaves half a file under the final name. Writes are buffered. The first
// call that fails is kept with its reason; every call after it does nothing
// and gives false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mailbox/FileSystem.h"

class CStagedFile {
public:
    explicit CStagedFile(CFileSystem& files) : m_files(files) {}
    // Removes the staging file unless it was moved.
    ~CStagedFile();
    CStagedFile(const CStagedFile&) = delete;
    CStagedFile& operator=(const CStagedFile&) = delete;

    // Creates staging for writing (mode 0600). It must not exist: then the
    // failure's error number is EEXIST, and Open may be tried again with
    // another name.
    bool Open(const std::string& staging);
    bool Write(std::string_view bytes);
    // Writes out what is buffered, fsyncs the file and closes it.
    bool Finish();
    // Moves the finished file to path, over a file there when replace,
    // else failing with NameTaken (the file stays staged, and MoveTo may
    // be tried again with another path); then, when syncFolder, fsyncs the folder
    // of path, so that the move survives a crash.
    bool MoveTo(const std::string& path, bool replace, bool syncFolder);

    bool Failed() const { return m_nError != 0; }
    // What failed, with the system's words (CP932); empty when nothing did.
    const std::string& Failure() const { return m_strFailure; }
    int ErrorNumber() const { return m_nError; }
    // The staging file, or where it was moved.
    const std::string& Path() const { return m_strPath; }
    bool Moved() const { return m_bMoved; }
    // The last MoveTo found a file at its path (and changed nothing).
    bool NameTaken() const { return m_bNameTaken; }
    // Bytes written (or buffered) so far.
    uint64_t Written() const { return m_nWritten; }

private:
    bool Flush();
    // Keeps what failed (a UTF-8 text) with errno's words; gives false.
    bool Fail(const char* what);
    void Discard();

    CFileSystem& m_files;
    std::string m_strPath;
    int m_fd = -1;
    std::string m_buffer;
    uint64_t m_nWritten = 0;
    bool m_bMoved = false;
    bool m_bNameTaken = false;
    int m_nError = 0;
    std::string m_strFailure;
};

// The folder part of path ("." when it has none).
std::string FolderOf(const std::string& path);
