#include "mailbox/UniqueIds.h"

#include <algorithm>

#include "net/BlockingSocket.h"

namespace {

bool AreMessageNumbers(const std::vector<CPop3::UidlEntry>& entries) {
    if (entries.size() < 2) return false;
    for (const CPop3::UidlEntry& entry : entries) {
        if (entry.id != std::to_string(entry.number)) return false;
    }
    return true;
}

}  // namespace

CUniqueIds::CUniqueIds(const std::vector<CPop3::UidlEntry>& entries) {
    m_numbers.reserve(entries.size());
    for (const CPop3::UidlEntry& entry : entries) {
        // A mailbox of 100,000 ids takes some 50 ms: the window keeps turning.
        if ((&entry - entries.data()) % 4096 == 0) CBlockingSocket::RunWaitHookWhenDue();
        std::vector<int>& numbers = m_numbers[entry.id];
        if (std::find(numbers.begin(), numbers.end(), entry.number) == numbers.end()) {
            numbers.push_back(entry.number);
        }
    }
    // A number that a broken answer lists with two ids has none either.
    std::unordered_map<int, int> idsOfNumber;
    idsOfNumber.reserve(entries.size());
    size_t step = 0;
    for (const auto& [id, numbers] : m_numbers) {
        if (step++ % 4096 == 0) CBlockingSocket::RunWaitHookWhenDue();
        for (int number : numbers) ++idsOfNumber[number];
    }
    m_nMessages = static_cast<int>(idsOfNumber.size());
    if (AreMessageNumbers(entries)) {
        // Ids that are the message numbers move with them: they tell no
        // more than a number does.
        m_numbers.clear();
        m_bNumbers = true;
        return;
    }
    m_usable.reserve(m_numbers.size());
    step = 0;
    for (const auto& [id, numbers] : m_numbers) {
        if (step++ % 4096 == 0) CBlockingSocket::RunWaitHookWhenDue();
        if (numbers.size() == 1 && idsOfNumber[numbers[0]] == 1) m_usable[numbers[0]] = id;
    }
    CBlockingSocket::RunWaitHookWhenDue();
}

void CUniqueIds::Release() {
    // Some 100,000 ids are 300,000 blocks of memory: freed at once they
    // would hold the window for 30 ms and more.
    size_t step = 0;
    while (!m_numbers.empty()) {
        if (step++ % 4096 == 0) CBlockingSocket::RunWaitHookWhenDue();
        m_numbers.erase(m_numbers.begin());
    }
    while (!m_usable.empty()) {
        if (step++ % 4096 == 0) CBlockingSocket::RunWaitHookWhenDue();
        m_usable.erase(m_usable.begin());
    }
    *this = CUniqueIds();
}

std::string CUniqueIds::IdOf(int number) const {
    auto it = m_usable.find(number);
    return it == m_usable.end() ? std::string() : it->second;
}

CUniqueIds::Lookup CUniqueIds::Find(const std::string& id) const {
    auto it = m_numbers.find(id);
    if (it == m_numbers.end()) return {Found::Absent, 0};
    const int number = it->second[0];
    if (it->second.size() != 1 || IdOf(number) != id) return {Found::Ambiguous, 0};
    return {Found::Once, number};
}
