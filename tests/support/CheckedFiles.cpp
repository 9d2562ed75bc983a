/*
 * Passes file calls on to CFileSystem, but first makes those fail that FailAt has planned, and
 * keeps a log. Open ties a descriptor to its path, so that Write, Fsync and Close, which get just
 * the number, can find the file's State. Fsync sets the two flags IsDurable asks for; writing,
 * creating and moving clear them again. One mutex covers all this, and Fails and Moved take no
 * lock themselves: their caller must hold it.
 */
#include "support/CheckedFiles.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "mailbox/StagedFile.h"

void CheckedFiles::FailAt(Call call, int count, int error, bool sticky) {
    std::lock_guard lock(m_mutex);
    // Stored as an absolute number: after three writes (0, 1 and 2) a count of 0 becomes 3, the
    // number Fails gives the next write.
    m_failures.push_back({call, m_counts[call] + count, error, sticky});
}

bool CheckedFiles::Fails(Call call) {
    // A call that is made to fail uses up its number too, so a retry gets the next one and passes
    // a failure that is not sticky.
    const int count = m_counts[call]++;
    for (const Failure& failure : m_failures) {
        if (failure.call == call &&
            (failure.count == count || (failure.sticky && count > failure.count))) {
            errno = failure.error;
            return true;
        }
    }
    return false;
}

bool CheckedFiles::IsDurable(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_states.find(path);
    return found != m_states.end() && found->second.dataSynced && found->second.entrySynced;
}

std::vector<std::string> CheckedFiles::Log() const {
    std::lock_guard lock(m_mutex);
    return m_log;
}

int CheckedFiles::Open(const char* path, int flags, mode_t mode) {
    std::lock_guard lock(m_mutex);
    const bool folder = (flags & O_DIRECTORY) != 0;
    // Folders are neither counted nor logged here, so a count for Open means files.
    if (!folder && Fails(Call::Open)) return -1;
    const int fd = CFileSystem::Open(path, flags, mode);
    if (fd < 0) return fd;
    m_paths[fd] = path;
    m_folders[fd] = folder;
    if (!folder) {
        m_log.push_back(std::string("open ") + path);
        // O_CREAT clears both flags, even if the file was there and synced before.
        if (flags & O_CREAT) m_states[path] = State();
    }
    return fd;
}

ssize_t CheckedFiles::Write(int fd, const void* data, size_t size) {
    std::lock_guard lock(m_mutex);
    if (Fails(Call::Write)) return -1;
    const ssize_t written = CFileSystem::Write(fd, data, size);
    const std::string& path = m_paths[fd];
    // Writes in a row to one path share one log entry, so the log does not depend on how the data
    // was split.
    if (m_log.empty() || m_log.back() != "write " + path) m_log.push_back("write " + path);
    m_states[path].dataSynced = false;
    return written;
}

int CheckedFiles::Fsync(int fd) {
    std::lock_guard lock(m_mutex);
    const std::string path = m_paths[fd];
    if (m_folders[fd]) {
        if (Fails(Call::SyncFolder)) return -1;
        const int synced = CFileSystem::Fsync(fd);
        if (synced != 0) return synced;
        m_log.push_back("fsync-folder " + path);
        for (auto& [file, state] : m_states) {
            // The folder must have been opened under the same spelling that FolderOf gives for the
            // file.
            if (FolderOf(file) == path) state.entrySynced = true;
        }
        return 0;
    }
    if (Fails(Call::Fsync)) return -1;
    const int synced = CFileSystem::Fsync(fd);
    if (synced != 0) return synced;
    m_log.push_back("fsync " + path);
    m_states[path].dataSynced = true;
    return 0;
}

int CheckedFiles::Close(int fd) {
    std::lock_guard lock(m_mutex);
    const std::string path = m_paths[fd];
    const bool folder = m_folders[fd];
    // Forgotten before the close, since the system may give the same number to the next file
    // opened.
    m_paths.erase(fd);
    m_folders.erase(fd);
    if (!folder && Fails(Call::Close)) {
        // The descriptor is closed even when failure is reported, so it does not leak.
        CFileSystem::Close(fd);
        return -1;
    }
    if (!folder) m_log.push_back("close " + path);
    return CFileSystem::Close(fd);
}

int CheckedFiles::Unlink(const char* path) {
    std::lock_guard lock(m_mutex);
    // Logged before the call, so a failed unlink shows too.
    m_log.push_back(std::string("unlink ") + path);
    m_states.erase(path);
    return CFileSystem::Unlink(path);
}

int CheckedFiles::MakeDir(const char* path, mode_t mode) {
    std::lock_guard lock(m_mutex);
    m_log.push_back(std::string("mkdir ") + path);
    return CFileSystem::MakeDir(path, mode);
}

void CheckedFiles::Moved(const std::string& from, const std::string& to) {
    m_log.push_back("rename " + from + " " + to);
    State state = m_states[from];
    m_states.erase(from);
    // Synced data stays synced under the new name, but the name itself must reach the disk through
    // an fsync of its folder.
    state.entrySynced = false;
    m_states[to] = state;
}

int CheckedFiles::RenameNoReplace(const char* from, const char* to) {
    std::lock_guard lock(m_mutex);
    if (Fails(Call::Rename)) return -1;
    const int moved = CFileSystem::RenameNoReplace(from, to);
    if (moved == 0) Moved(from, to);
    return moved;
}

int CheckedFiles::Rename(const char* from, const char* to) {
    std::lock_guard lock(m_mutex);
    if (Fails(Call::Rename)) return -1;
    const int moved = CFileSystem::Rename(from, to);
    if (moved == 0) Moved(from, to);
    return moved;
}
