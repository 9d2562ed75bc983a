// File calls for tests of what is written to the disk: the system's calls,
// with a chosen one failing, and a record of which files have reached the
// disk for good. A file is durable once its data was fsynced after its last
// write and, after it was moved to where it is, its folder was fsynced (a
// file created in place counts once its data is synced and its folder was
// fsynced after its creation). Safe to ask from another thread (a fake
// server's) while the program writes.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mailbox/FileSystem.h"

class CheckedFiles : public CFileSystem {
public:
    enum class Call { Open, Write, Fsync, Close, Rename, SyncFolder };

    // The count-th call of the kind (0 for the first from now on) fails with
    // error, and so does every later one when sticky (a full disk).
    void FailAt(Call call, int count, int error, bool sticky = false);
    // True when the file at path is durable.
    bool IsDurable(const std::string& path) const;
    // The calls made, in order: "open P", "write P", "fsync P", "close P",
    // "rename P Q", "fsync-folder F", "unlink P", "mkdir P".
    std::vector<std::string> Log() const;

    int Open(const char* path, int flags, mode_t mode) override;
    ssize_t Write(int fd, const void* data, size_t size) override;
    int Fsync(int fd) override;
    int Close(int fd) override;
    int Unlink(const char* path) override;
    int MakeDir(const char* path, mode_t mode) override;
    int RenameNoReplace(const char* from, const char* to) override;
    int Rename(const char* from, const char* to) override;

private:
    struct State {
        bool dataSynced = false;
        bool entrySynced = false;
    };
    struct Failure {
        Call call;
        int count;
        int error;
        bool sticky;
    };
    // True (errno set) when this call of the kind is to fail.
    bool Fails(Call call);
    void Moved(const std::string& from, const std::string& to);

    mutable std::mutex m_mutex;
    std::map<int, std::string> m_paths;  // open descriptors
    std::map<int, bool> m_folders;       // descriptors of folders
    std::map<std::string, State> m_states;
    std::map<Call, int> m_counts;
    std::vector<Failure> m_failures;
    std::vector<std::string> m_log;
};
