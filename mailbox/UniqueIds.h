// A conversation's unique-ids (RFC 1939 UIDL): which message number holds
// which id. An id that the answer gives to more than one number identifies
// none of them: its numbers have no usable id, and a lookup of it says so.
// Ids that are just the message numbers ("1", "2", ... for two messages or
// more) move when another client deletes: they count as no ids at all.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "net/Pop3.h"

class CUniqueIds {
public:
    enum class Found {
        Absent,     // no message of the conversation carries the id
        Ambiguous,  // more than one message carries it
        Once,       // exactly one message, at number
    };
    struct Lookup {
        Found found;
        int number;  // valid for Found::Once
    };

    CUniqueIds() = default;
    explicit CUniqueIds(const std::vector<CPop3::UidlEntry>& entries);

    // The usable id of message number; empty when it has none.
    std::string IdOf(int number) const;
    Lookup Find(const std::string& id) const;
    // The number of messages the answer named (distinct numbers).
    int MessageCount() const { return m_nMessages; }
    // The ids were the message numbers (and are set aside).
    bool AreNumbers() const { return m_bNumbers; }
    // Every distinct id with its numbers, in no particular order.
    const std::unordered_map<std::string, std::vector<int>>& Numbers() const { return m_numbers; }
    // Forgets every id, as CUniqueIds() would, a few thousand at a time with
    // the wait hook run when due between them (for the end of a pass).
    void Release();

private:
    // Hashed: an answer of 100,000 ids is taken in about 40 ms, against
    // about 100 ms in ordered maps.
    std::unordered_map<std::string, std::vector<int>> m_numbers;
    std::unordered_map<int, std::string> m_usable;  // number -> its id, unambiguous ids only
    int m_nMessages = 0;
    bool m_bNumbers = false;
};
