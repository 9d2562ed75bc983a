// The table of listed messages: entry i holds the record of the message
// that had number i + 1 on the server when it was listed.
//
// The table has a size of its own: a listing sets it to the server's message
// count before the first record is made, and entries without a record are
// empty. Only the records are stored, so a server that announces a huge count
// costs nothing until its messages actually arrive. Empty entries only ever
// form a run at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mail/MailHeader.h"

class CMailTable {
public:
    int GetSize() const { return m_nSize; }
    // The records stored: entries 0 to GetRecordCount() - 1 hold one each.
    // Loops over the table go this far, never to GetSize(), which a server
    // may have announced far beyond what arrived.
    int GetRecordCount() const { return static_cast<int>(m_records.size()); }
    // Sets the size; entries past the stored records are empty.
    void SetSize(int size);
    // Stores the record of entry index; the entries before it must be filled.
    void SetAt(int index, std::unique_ptr<CMailHeader> record);
    // The record at index, or null for an empty entry or an index out of range.
    CMailHeader* GetAt(int index) const;
    // Frees the record at index and moves the later entries down one place.
    void RemoveAt(int index);
    // Frees every record, from the last to the first, and sets the size to 0.
    void RemoveAll();
    // Hands out every record in table order and leaves the table empty.
    std::vector<std::unique_ptr<CMailHeader>> TakeAll();
    // Makes records the table's entries, the size their number.
    void Assign(std::vector<std::unique_ptr<CMailHeader>> records);

    // A number that changes with every change of the records the table holds
    // (stored, replaced, removed, taken, assigned), never the same for two
    // states of any tables; what a record holds is not part of it.
    uint64_t Version() const { return m_nVersion; }

    // The body lines each record of the listing asked for (TOP n m).
    int GetBodyLines() const { return m_nBodyLines; }
    void SetBodyLines(int lines) { m_nBodyLines = lines; }

private:
    std::vector<std::unique_ptr<CMailHeader>> m_records;
    int m_nSize = 0;
    int m_nBodyLines = 0;
    uint64_t m_nVersion = NextVersion();

    static uint64_t NextVersion();
    void Changed() { m_nVersion = NextVersion(); }
};
