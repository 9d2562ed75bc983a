/*
 * Keeps the announced size apart from the stored records, so that m_records is never longer than
 * m_nSize. Each method that alters either one ends in Changed, which draws a fresh version.
 */
#include "mailbox/MailTable.h"

#include <atomic>
#include <cassert>
#include <utility>

uint64_t CMailTable::NextVersion() {
    // One counter serves all tables, and being atomic it gives no number twice across threads.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

void CMailTable::SetSize(int size) {
    m_nSize = size < 0 ? 0 : size;
    // Growing stores nothing: SetSize(5000) on an empty table leaves no records.
    if (static_cast<int>(m_records.size()) > m_nSize) m_records.resize(m_nSize);
    Changed();
}

void CMailTable::SetAt(int index, std::unique_ptr<CMailHeader> record) {
    assert(index >= 0 && index < m_nSize);
    // A record replaces a stored one or goes directly behind the last, so no gap can form.
    assert(index <= static_cast<int>(m_records.size()));
    if (index == static_cast<int>(m_records.size())) {
        m_records.push_back(std::move(record));
    } else {
        m_records[index] = std::move(record);
    }
    Changed();
}

CMailHeader* CMailTable::GetAt(int index) const {
    if (index < 0 || index >= static_cast<int>(m_records.size())) return nullptr;
    return m_records[index].get();
}

void CMailTable::RemoveAt(int index) {
    if (index < 0 || index >= m_nSize) return;
    // With size 5 and 3 records, RemoveAt(4) erases no record and only lowers the size to 4.
    if (index < static_cast<int>(m_records.size())) m_records.erase(m_records.begin() + index);
    --m_nSize;
    Changed();
}

void CMailTable::RemoveAll() {
    while (!m_records.empty()) m_records.pop_back();
    m_nSize = 0;
    Changed();
}

std::vector<std::unique_ptr<CMailHeader>> CMailTable::TakeAll() {
    std::vector<std::unique_ptr<CMailHeader>> records = std::move(m_records);
    m_records.clear();
    m_nSize = 0;
    Changed();
    return records;
}

void CMailTable::Assign(std::vector<std::unique_ptr<CMailHeader>> records) {
    RemoveAll();
    m_records = std::move(records);
    m_nSize = static_cast<int>(m_records.size());
    Changed();
}
