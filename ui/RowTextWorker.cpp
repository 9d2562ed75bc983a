/*
 * Prepares the display texts, folded search texts, dates and addresses of list rows on background
 * threads. Give queues copied header fields, the threads turn them into finished rows in chunks,
 * and Take hands these to the caller. One mutex guards the queue, the finished rows and the
 * counters, while the conversion itself runs unlocked. Restart drops all pending work, and a
 * generation number keeps late results out of the new list.
 */
#include "ui/RowTextWorker.h"

#include <algorithm>
#include <utility>

#include "mail/DeclaredCharset.h"
#include "mail/MailAddress.h"
#include "mail/MailDate.h"
#include "mail/MailHeader.h"
#include "mailbox/ListedText.h"
#include "ui/MailSortFilter.h"

namespace {

// Rows the thread takes off the queue at once.
constexpr size_t kChunk = 256;

// The cast matters where char is signed: there 0x82 would compare as a negative number.
bool HasEightBit(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

CRowTextWorker::CRowTextWorker() {
    // A listing of 100,000 messages takes one thread some 0.7 s; three
    // share it, and leave the window's own thread a core of its own.
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0. Zero, one or two cores give one thread, four or more give
    // three.
    const unsigned threads = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 3u);
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Run(); });
}

CRowTextWorker::~CRowTextWorker() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    // Wakes every thread so that each sees m_bStop. A chunk in progress is finished first; rows
    // still queued are dropped.
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

CRowTextWorker::Fields CRowTextWorker::FieldsOf(int row, const CMailHeader& record) {
    Fields fields;
    fields.row = row;
    fields.from = record.m_strFrom;
    fields.subject = record.m_strSubject;
    fields.date = record.m_strDate;
    // The charset is looked up only when sender or subject holds 8-bit bytes; pure ASCII fields
    // leave it empty.
    if (HasEightBit(record.m_strFrom) || HasEightBit(record.m_strSubject)) {
        fields.charset = ContentTypeCharset(record.m_strHeader);
    }
    return fields;
}

CRowTextWorker::Made CRowTextWorker::MakeRow(const Fields& fields) {
    const CDeclaredCharset declared = CDeclaredCharset::Named(fields.charset);
    Made made;
    made.row = fields.row;
    made.sender = QString::fromStdString(SenderCell(fields.from, declared));
    made.senderFolded = CMailSortFilter::Folded(made.sender);
    made.subject = QString::fromStdString(SubjectCell(fields.subject, declared));
    made.subjectFolded = CMailSortFilter::Folded(made.subject);
    made.date = ParseMailDate(fields.date);
    made.senderAddress = SenderAddress(fields.from);
    return made;
}

void CRowTextWorker::Give(std::vector<Fields> rows) {
    if (rows.empty()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Fields& fields : rows) m_queue.push_back(std::move(fields));
    }
    m_wake.notify_all();
}

std::vector<CRowTextWorker::Made> CRowTextWorker::Take(size_t most) {
    std::vector<Made> made;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_made.size() <= most) {
        made.swap(m_made);
        return made;
    }
    // Takes from the end, so the rows left behind need not move: of 10 rows with most 4, the last
    // four go and six stay. Rows may therefore arrive out of order, and Made::row tells where each
    // belongs.
    const auto first = m_made.end() - static_cast<long>(most);
    made.assign(std::make_move_iterator(first), std::make_move_iterator(m_made.end()));
    m_made.erase(first, m_made.end());
    return made;
}

int CRowTextWorker::Outstanding() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts queued, converting and finished but not yet taken rows, so a chunk in progress does
    // not look like the end of the work.
    return static_cast<int>(m_queue.size() + m_made.size()) + m_nWorking;
}

void CRowTextWorker::Restart() {
    std::deque<Fields> queue;
    std::vector<Made> made;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_generation;
        queue.swap(m_queue);
        made.swap(m_made);
        // The chunks still being converted are forgotten here, so their threads must not subtract
        // them later; the generation test in Run sees to that.
        m_nWorking = 0;
    }
    // The copies are freed here, outside the lock.
}

void CRowTextWorker::Run() {
    std::vector<Fields> chunk;
    std::vector<Made> made;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_bStop) return;
        // Read under the same lock as the rows are taken, so it names the list they belong to.
        const uint64_t generation = m_generation;
        const size_t count = std::min(kChunk, m_queue.size());
        chunk.assign(std::make_move_iterator(m_queue.begin()),
                     std::make_move_iterator(m_queue.begin() + static_cast<long>(count)));
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<long>(count));
        m_nWorking += static_cast<int>(count);
        lock.unlock();
        made.clear();
        for (const Fields& fields : chunk) made.push_back(MakeRow(fields));
        chunk.clear();
        lock.lock();
        // Rows of a list that is gone: the restart has forgotten them.
        if (generation != m_generation) continue;
        m_nWorking -= static_cast<int>(count);
        for (Made& row : made) m_made.push_back(std::move(row));
    }
}
