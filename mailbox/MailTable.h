// The table of listed messages: entry i holds the record of the message
// that had number i + 1 on the server when it was listed.
//
// The table has a size of its own: a listing sets it to the server's message
// count before the first record is made, and entries without a record are
// empty. Only the records are stored, so a server that announces a huge count
// costs nothing until its messages actually arrive. Empty entries only ever
// form a run at the end.
#pragma once

#include <memory>
#include <vector>

#include "mail/MailHeader.h"

class CMailTable {
public:
    int GetSize() const { return m_nSize; }
    // The entries from index 0 that have been stored; every entry after them
    // is empty. Loops over the records go up to it, not up to the size, which
    // a server may announce far beyond what it sends.
    int GetStoredCount() const { return static_cast<int>(m_records.size()); }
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

private:
    std::vector<std::unique_ptr<CMailHeader>> m_records;
    int m_nSize = 0;
};
