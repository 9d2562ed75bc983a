/*
 * Streams the data of each retrieved message into a Maildir delivery of its own and remembers, by
 * message number, whether that copy is good. Begin, Data and End handle one message at a time
 * through m_pCurrent, NoteRefusal records one that never came, and Keep asks Failure before it
 * delivers into new/. The free functions turn byte counts and the kept copies into what the user
 * sees.
 */
#include "mailbox/DeletionCopies.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "fw/Text.h"
#include "mail/CodePage.h"

namespace {

const char kRefused[] = "サーバーがRETRを拒否しました: %s";
const char kNotCopied[] = "コピーを作れませんでした";
const char kSizeDiffers[] = "受け取った大きさ %llu バイトがLISTの %ld バイトと違います";
const char kWritten[] = "削除する前のコピーを %d 通、%s に保存しました (%s)";
const char kNoneWritten[] = "削除する前のコピーは1通も保存していません (保存先: %s)";
const char kRowNumber[] = "%d番";
const char kMoreRows[] = " 他%d通";
constexpr size_t kRowsNamed = 20;

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

}  // namespace

std::string DefaultCopyFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string base =
        data && data[0] == '/' ? std::string(data) : HomeFolder() + "/.local/share";
    return base + "/spoolix/deleted";
}

CDeletionCopies::CDeletionCopies(const CMaildir& maildir) : m_maildir(maildir) {}

CDeletionCopies::~CDeletionCopies() = default;

void CDeletionCopies::Begin(int number, long size) {
    // A std::map keeps its elements in place, so m_pCurrent stays valid while other numbers are
    // added. Assigning a fresh Copy drops what an earlier attempt for the number left.
    Copy& copy = m_copies[number];
    copy = Copy();
    copy.size = size;
    copy.file = std::make_unique<CMaildirDelivery>(m_maildir);
    m_pCurrent = &copy;
}

void CDeletionCopies::Data(std::string_view bytes) {
    if (!m_pCurrent) return;
    m_pCurrent->file->Write(bytes);
    // Runs on across messages, so progress covers the whole pass.
    m_nBytes += bytes.size();
    if (m_progress) m_progress(m_nBytes);
}

void CDeletionCopies::End() {
    if (!m_pCurrent) return;
    Copy& copy = *m_pCurrent;
    m_pCurrent = nullptr;
    CMaildirDelivery& file = *copy.file;
    // A delivery that already failed skips the size test, so its own error is not hidden behind
    // the short size it caused. With 1200 from LIST and 1180 octets written the copy fails here; a
    // negative size never matches.
    if (!file.Failed() && (copy.size < 0 || file.Octets() != static_cast<uint64_t>(copy.size))) {
        copy.failure =
            FormatSjis(kSizeDiffers, static_cast<unsigned long long>(file.Octets()), copy.size);
    } else if (!file.Finish()) {
        copy.failure = file.Failure();
    }
    // A copy that cannot be kept leaves tmp/ at once (the disk may be full).
    if (!copy.failure.empty()) copy.file.reset();
}

void CDeletionCopies::NoteRefusal(int number, const std::string& answer) {
    Copy& copy = m_copies[number];
    copy = Copy();
    copy.refused = true;
    copy.failure = FormatSjis(kRefused, answer.c_str());
}

bool CDeletionCopies::Refused(int number) const {
    const auto found = m_copies.find(number);
    return found != m_copies.end() && found->second.refused;
}

std::string CDeletionCopies::Failure(int number) const {
    const auto found = m_copies.find(number);
    // A number that was never begun counts as failed, so Keep cannot pass it.
    if (found == m_copies.end()) return Sjis(kNotCopied);
    const Copy& copy = found->second;
    if (!copy.failure.empty()) return copy.failure;
    return copy.file ? copy.file->Failure() : Sjis(kNotCopied);
}

std::string CDeletionCopies::Keep(int index, int number, bool syncFolder) {
    if (std::string failure = Failure(number); !failure.empty()) return failure;
    // An empty Failure proves that the entry exists and still owns its file, so this dereference
    // holds.
    CMaildirDelivery& file = *m_copies[number].file;
    const bool delivered = file.Deliver(syncFolder);
    // A copy that reached new/ stays there, synced or not.
    if (file.Path().starts_with(m_maildir.Sub("new") + "/")) {
        // Recorded whatever Deliver returned: Written() can list a copy whose message is then not
        // deleted.
        m_kept.push_back({index, number, file.Path()});
    }
    if (!delivered) return file.Failed() ? file.Failure() : Sjis(kNotCopied);
    return {};
}

std::string CDeletionCopies::SyncKept() {
    std::string failure;
    return SyncNew(m_maildir, &failure) ? std::string() : failure;
}

std::pair<int, int> ProgressSteps(uint64_t done, uint64_t total) {
    // A total of 5000000000 gives scale 3 and 1666666666 steps; a total of 0 gives scale 1 and the
    // pair 0, 0. done is capped because more bytes can arrive than were expected.
    const uint64_t scale = total / INT_MAX + 1;
    return {static_cast<int>(std::min(done, total) / scale), static_cast<int>(total / scale)};
}

std::string CopiesWrittenText(const CDeletionCopies& copies) {
    const std::string folder = Utf8ToSjis(copies.Folder().Folder());
    const auto& written = copies.Written();
    if (written.empty()) return FormatSjis(kNoneWritten, folder.c_str());
    std::vector<int> rows;
    for (const CDeletionCopies::Kept& kept : written) rows.push_back(kept.index + 1);
    std::sort(rows.begin(), rows.end());
    std::string named;
    for (size_t i = 0; i < rows.size() && i < kRowsNamed; ++i) {
        if (i > 0) named += ", ";
        named += FormatSjis(kRowNumber, rows[i]);
    }
    // With 23 rows, 20 are named and the rest become a count of 3.
    if (rows.size() > kRowsNamed) {
        named += FormatSjis(kMoreRows, static_cast<int>(rows.size() - kRowsNamed));
    }
    return FormatSjis(kWritten, static_cast<int>(rows.size()), folder.c_str(), named.c_str());
}
