/*
 * Passes the mailbox code's file operations straight to the system and leaves the cause of a
 * failure in errno. WriteAll and SyncFolder are built on these calls and reach them through the
 * CFileSystem they are given, so a substitute's results steer them too.
 */
#include "mailbox/FileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int CFileSystem::Open(const char* path, int flags, mode_t mode) {
    // O_CLOEXEC is added for every caller, so that a program started meanwhile does not inherit
    // the descriptor.
    return ::open(path, flags | O_CLOEXEC, mode);
}

ssize_t CFileSystem::Write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}

int CFileSystem::Fsync(int fd) { return ::fsync(fd); }

int CFileSystem::Close(int fd) { return ::close(fd); }

int CFileSystem::Unlink(const char* path) { return ::unlink(path); }

int CFileSystem::MakeDir(const char* path, mode_t mode) { return ::mkdir(path, mode); }

int CFileSystem::RenameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors lead to the fallback; EEXIST and the rest are final.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a link fails where a file is.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

int CFileSystem::Rename(const char* from, const char* to) { return ::rename(from, to); }

CFileSystem& SystemFiles() {
    static CFileSystem files;
    return files;
}

bool WriteAll(CFileSystem& files, int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = files.Write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            // A write of 0 bytes sets no errno and would keep the loop turning for ever.
            errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool SyncFolder(CFileSystem& files, const char* folder) {
    const int fd = files.Open(folder, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return false;
    const bool synced = files.Fsync(fd) == 0;
    // Close may overwrite errno, so the value left by Fsync is put back after it.
    const int error = errno;
    files.Close(fd);
    errno = error;
    return synced;
}
