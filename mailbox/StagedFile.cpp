/*
 * Writes bytes through a buffer into an exclusively created file, then renames it to its final
 * path. The calls go Open, Write as often as needed, Finish, then MoveTo, which refuses while the
 * descriptor is open. A kept error blocks the later steps, and the destructor unlinks a file that
 * was not moved.
 */
#include "mailbox/StagedFile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "fw/Text.h"

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

CStagedFile::~CStagedFile() { Discard(); }

void CStagedFile::Discard() {
    if (m_fd >= 0) m_files.Close(m_fd);
    m_fd = -1;
    if (!m_bMoved && !m_strPath.empty()) m_files.Unlink(m_strPath.c_str());
    m_strPath.clear();
}

bool CStagedFile::Fail(const char* what) {
    // Taken before the formatting calls can change errno; EIO replaces 0 because Failed() tests
    // for a nonzero m_nError.
    const int error = errno != 0 ? errno : EIO;
    m_nError = error;
    m_strFailure = FormatSjis("%s (%s)", Sjis(what).c_str(), std::strerror(error));
    return false;
}

bool CStagedFile::Open(const std::string& staging) {
    if (m_fd >= 0 || m_bMoved) return false;
    m_nError = 0;
    m_strFailure.clear();
    const int fd = m_files.Open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return Fail("ファイルを作成できません");
    m_fd = fd;
    // Set only after the exclusive create succeeded, so Discard cannot unlink a file that was
    // already there.
    m_strPath = staging;
    m_buffer.reserve(kBufferBytes);
    return true;
}

bool CStagedFile::Write(std::string_view bytes) {
    if (Failed() || m_fd < 0) return false;
    m_nWritten += bytes.size();
    // Older bytes go out first to keep the order: with 60,000 buffered, 10,000 more would pass
    // 65,536, so the 60,000 are written and the 10,000 buffered.
    if (m_buffer.size() + bytes.size() > kBufferBytes && !Flush()) return false;
    if (bytes.size() >= kBufferBytes) {
        if (!WriteAll(m_files, m_fd, bytes.data(), bytes.size())) return Fail("書き込めません");
        return true;
    }
    m_buffer.append(bytes);
    return true;
}

bool CStagedFile::Flush() {
    if (m_buffer.empty()) return true;
    const bool written = WriteAll(m_files, m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return written || Fail("書き込めません");
}

bool CStagedFile::Finish() {
    if (Failed() || m_fd < 0) return false;
    if (!Flush()) return false;
    if (m_files.Fsync(m_fd) != 0) return Fail("ディスクに書き出せません");
    const int fd = m_fd;
    // Cleared before the close is tested, so Discard does not close the descriptor again when
    // Close fails.
    m_fd = -1;
    if (m_files.Close(fd) != 0) return Fail("ファイルを閉じられません");
    return true;
}

bool CStagedFile::MoveTo(const std::string& path, bool replace, bool syncFolder) {
    if (Failed() || m_fd >= 0 || m_bMoved || m_strPath.empty()) return false;
    m_bNameTaken = false;
    const int moved = replace ? m_files.Rename(m_strPath.c_str(), path.c_str())
                              : m_files.RenameNoReplace(m_strPath.c_str(), path.c_str());
    if (moved != 0) {
        if (errno == EEXIST && !replace) {
            m_bNameTaken = true;  // the caller may try another name
            return false;
        }
        return Fail("移せません");
    }
    // From here the destructor keeps the file: a failed folder sync returns false with Moved()
    // true.
    m_bMoved = true;
    m_strPath = path;
    if (syncFolder && !SyncFolder(m_files, FolderOf(path).c_str())) {
        return Fail("フォルダーをディスクに書き出せません");
    }
    return true;
}
