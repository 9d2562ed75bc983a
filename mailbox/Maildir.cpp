/*
 * Stores messages in a maildir: each is written under tmp and appears in new only when complete.
 * Prepare makes the folders first; then a CMaildirDelivery opens its file on construction, takes
 * the message through Write in pieces of any length, and is ended by Finish and Deliver. SyncNew
 * can follow a run of deliveries, as one fsync of the folder covers the names moved in before it.
 */
#include "mailbox/Maildir.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "fw/Text.h"
#include "mail/CodePage.h"

namespace {

constexpr int kNameAttempts = 100;

// The reason a folder cannot be used, CP932.
std::string FolderFailure(const char* utf8What, const std::string& path) {
    // Callers set errno to 0 beforehand, so an old error is not reported; if none was set, EIO
    // stands in.
    return FormatSjis("%s %s (%s)", Utf8ToSjis(path).c_str(), Sjis(utf8What).c_str(),
                      std::strerror(errno != 0 ? errno : EIO));
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes path and the folders above it, as mkdir -p; the folder made
// durable in its parent.
bool MakeFolders(CFileSystem& files, const std::string& path) {
    if (path.empty() || IsFolder(path)) return true;
    const std::string parent = FolderOf(path);
    // Recursion climbs until a folder exists, then makes the missing ones from the top down; a
    // path that is its own parent ends it too.
    if (parent != path && !MakeFolders(files, parent)) return false;
    // EEXIST may mean that another process made the folder just now, or that a file has the name;
    // the next check tells which.
    if (files.MakeDir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!IsFolder(path)) {
        errno = ENOTDIR;
        return false;
    }
    SyncFolder(files, parent.c_str());
    return true;
}

std::string HostPart() {
    char host[256] = {};
    // The zeroed buffer's last byte is held back, so even a truncated name stays terminated.
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "localhost";
    std::string part;
    for (const char* p = host; *p; ++p) {
        if (*p == '/') {
            // A slash would split the file name and a colon starts a maildir name's flags, so both
            // become octal escapes.
            part += "\\057";
        } else if (*p == ':') {
            part += "\\072";
        } else {
            part += *p;
        }
    }
    return part;
}

}  // namespace

CMaildir::CMaildir(std::string folder, CFileSystem& files)
    : m_strFolder(std::move(folder)), m_files(files) {
    while (m_strFolder.size() > 1 && m_strFolder.back() == '/') m_strFolder.pop_back();
}

bool CMaildir::Prepare(std::string* failure) const {
    for (const std::string& folder : {m_strFolder, Sub("cur"), Sub("new"), Sub("tmp")}) {
        errno = 0;
        if (!MakeFolders(m_files, folder)) {
            *failure = FolderFailure("を作成できません", folder);
            return false;
        }
    }
    for (const char* sub : {"tmp", "new"}) {
        // Folders that already existed passed MakeFolders untested; making an entry needs both
        // write and search permission.
        if (::access(Sub(sub).c_str(), W_OK | X_OK) != 0) {
            *failure = FolderFailure("に書き込めません", Sub(sub));
            return false;
        }
    }
    return true;
}

std::string CMaildir::UniqueName() {
    static std::atomic<unsigned> deliveries{0};
    timeval now{};
    ::gettimeofday(&now, nullptr);
    // The counter tells apart two names made by this process within the same microsecond.
    return std::to_string(now.tv_sec) + ".M" + std::to_string(now.tv_usec) + "P" +
           std::to_string(::getpid()) + "Q" + std::to_string(++deliveries) + "." + HostPart();
}

CMaildirDelivery::CMaildirDelivery(const CMaildir& maildir)
    : m_maildir(maildir), m_file(maildir.Files()) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (m_file.Open(m_maildir.Sub("tmp") + "/" + CMaildir::UniqueName())) return;
        // Only a taken name is worth another try; other errors would come back with any name.
        if (m_file.ErrorNumber() != EEXIST) return;
    }
}

bool CMaildirDelivery::Write(std::string_view bytes) {
    // Counts the bytes as received: "a\r\n" adds 3 though 2 are stored.
    m_nOctets += bytes.size();
    if (bytes.empty()) return !Failed();
    // A CR that ended the last piece is decided now: "a\r" then "\nb" is stored as "a\nb", while
    // "a\r" then "b" keeps its CR.
    if (m_bPendingCr) {
        m_bPendingCr = false;
        if (bytes.front() != '\n' && !m_file.Write("\r")) return false;
    }
    // Each CR LF is written as LF: the CR of a pair is left out.
    while (!bytes.empty()) {
        const size_t cr = bytes.find('\r');
        if (cr == std::string_view::npos) return m_file.Write(bytes);
        if (!m_file.Write(bytes.substr(0, cr))) return false;
        if (cr + 1 == bytes.size()) {
            m_bPendingCr = true;  // the next piece tells
            return true;
        }
        if (bytes[cr + 1] != '\n' && !m_file.Write("\r")) return false;
        // The LF stays at the front and goes out with the next run. In "\r\r\n" the first CR is
        // kept and the second dropped.
        bytes.remove_prefix(cr + 1);
    }
    return true;
}

bool CMaildirDelivery::Finish() {
    // Nothing follows any more, so a CR still held back was a lone one and belongs to the message.
    if (m_bPendingCr) {
        m_bPendingCr = false;
        if (!m_file.Write("\r")) return false;
    }
    return m_file.Finish();
}

bool CMaildirDelivery::Deliver(bool syncFolder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (m_file.MoveTo(m_maildir.Sub("new") + "/" + CMaildir::UniqueName(), false, syncFolder)) {
            return true;
        }
        if (!m_file.NameTaken()) return false;
    }
    return false;
}

bool SyncNew(const CMaildir& maildir, std::string* failure) {
    errno = 0;
    if (SyncFolder(maildir.Files(), maildir.Sub("new").c_str())) return true;
    *failure = FolderFailure("をディスクに書き出せません", maildir.Sub("new"));
    return false;
}
