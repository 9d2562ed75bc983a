// The file calls through which copies of messages and saved messages are
// written. The program writes through the system's (SystemFiles); a test
// puts in one of its own that fails a chosen call, or that follows what has
// reached the disk.
#pragma once

#include <sys/types.h>

#include <cstddef>

class CFileSystem {
public:
    virtual ~CFileSystem() = default;

    // Each as the POSIX call of its name: -1 (or false) with errno set when
    // it fails.
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Unlink(const char* path);
    virtual int MakeDir(const char* path, mode_t mode);
    // Moves from to to; fails with EEXIST rather than replace a file there
    // (renameat2 with RENAME_NOREPLACE, or link and unlink where the file
    // system has no such rename).
    virtual int RenameNoReplace(const char* from, const char* to);
    // Moves from to to, replacing a file there.
    virtual int Rename(const char* from, const char* to);
};

// The system's calls.
CFileSystem& SystemFiles();

// Writes all of data, going on after partial writes and EINTR; false with
// errno set when a write fails.
bool WriteAll(CFileSystem& files, int fd, const char* data, size_t size);
// Makes the entries of folder durable: opens it, fsyncs it, closes it.
// False with errno set on failure.
bool SyncFolder(CFileSystem& files, const char* folder);
