/*
 * Writes an incoming message to a temporary file beside its destination, checks its length and
 * moves it into place; it also proposes a file name from the date and subject. The calls go Begin,
 * Data for the pieces, End, then Commit. The first failure noted in m_strFailure is kept, and it
 * stops End and Commit from going further, so Commit reports the original cause.
 */
#include "mailbox/SavedMessage.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "fw/Text.h"
#include "mail/DisplayText.h"
#include "mail/MailDate.h"

namespace {

const char kNothingCame[] = "メールを受け取れませんでした";
const char kSizeDiffers[] = "受け取った大きさ %llu バイトがLISTの %ld バイトと違います";
constexpr size_t kMaxNameBytes = 200;
constexpr int kNameAttempts = 100;

// The subject as a part of a file name, UTF-8.
std::string NamePart(const std::string& text) {
    std::string part;
    for (unsigned char c : text) {
        // Bytes from 0x80 up pass unchanged, which keeps multibyte UTF-8 characters whole. "a/b:
        // c" becomes "a_b_ c".
        const bool refused = c < 0x20 || c == 0x7f ||
                             std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        part += refused ? '_' : static_cast<char>(c);
    }
    while (!part.empty() && (part.front() == '.' || part.front() == ' ')) part.erase(0, 1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '.')) part.pop_back();
    return part;
}

// At most limit bytes of UTF-8, cut before a character.
std::string CutUtf8(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[cut] is the first byte dropped; while it is a continuation byte the cut would split a
    // character. With limit 200 and a three-byte character at 199 to 201, cut goes back to 199.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::string DatePart(const std::string& date) {
    const std::optional<int64_t> when = ParseMailDate(date);
    if (!when) return {};
    const std::time_t seconds = static_cast<std::time_t>(*when);
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H%M", &local);
    return text;
}

}  // namespace

std::string SuggestedFileName(const CMailHeader& record) {
    const std::string date = DatePart(record.m_strDate);
    const std::string subject = NamePart(DecodeHeaderTextForDisplay(record.m_strSubject));
    std::string name = date;
    if (!subject.empty()) name += (name.empty() ? "" : " ") + subject;
    if (name.empty()) name = "message";
    // The extension is added after the cut, so a long subject cannot push it off; the whole name
    // is at most 204 bytes.
    return CutUtf8(name, kMaxNameBytes) + ".eml";
}

CSavedMessage::CSavedMessage(CFileSystem& files, std::string path)
    : m_files(files), m_strPath(std::move(path)), m_file(files) {}

void CSavedMessage::Begin(int /*number*/, long size) {
    m_nSize = size;
    // Beside the file chosen, under a name of its own, so that the move
    // replaces it at once and nothing is half written under its name.
    const std::string base = m_strPath + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (m_file.Open(base + std::to_string(attempt) + ".part")) return;
        // Only a name already taken is worth trying again with the next number; another error ends
        // the search at once.
        if (m_file.ErrorNumber() != EEXIST) break;
    }
    m_strFailure = m_file.Failure();
}

void CSavedMessage::Data(std::string_view bytes) { m_file.Write(bytes); }

void CSavedMessage::End() {
    if (!m_strFailure.empty()) return;
    // The count must match exactly: 1199 bytes written against a LIST size of 1200 is a failure. A
    // file that has already failed skips this test, so that a write error is not reported as a
    // wrong size.
    if (!m_file.Failed() && (m_nSize < 0 || m_file.Written() != static_cast<uint64_t>(m_nSize))) {
        m_strFailure =
            FormatSjis(kSizeDiffers, static_cast<unsigned long long>(m_file.Written()), m_nSize);
        return;
    }
    if (!m_file.Finish()) m_strFailure = m_file.Failure();
}

bool CSavedMessage::Commit(std::string* failure) {
    if (m_strFailure.empty() && m_nSize < 0) m_strFailure = Sjis(kNothingCame);
    // Reached without a failure only, so a message that came incomplete does not replace a file
    // already at m_strPath.
    if (m_strFailure.empty() && !m_file.MoveTo(m_strPath, true, true)) {
        m_strFailure = m_file.Failure();
    }
    *failure = m_strFailure;
    return m_strFailure.empty();
}
