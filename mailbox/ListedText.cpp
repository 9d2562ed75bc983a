/*
 * Builds the sender and subject cells, the record overloads handing their raw value and the
 * charset declared in the stored header to the raw ones.
 */
#include "mailbox/ListedText.h"

#include "mail/DeclaredCharset.h"
#include "mail/DisplaySafe.h"
#include "mail/DisplayText.h"
#include "mail/MailHeader.h"

std::string SenderCell(const CMailHeader& record) {
    return SenderCell(record.m_strFrom, CDeclaredCharset(record.m_strHeader));
}

std::string SubjectCell(const CMailHeader& record) {
    return SubjectCell(record.m_strSubject, CDeclaredCharset(record.m_strHeader));
}

std::string SenderCell(const std::string& rawFrom, const CDeclaredCharset& declared) {
    // CellText comes last, since decoding can bring out characters the raw value did not show.
    return CellText(FormatSenderForDisplay(rawFrom, declared));
}

std::string SubjectCell(const std::string& rawSubject, const CDeclaredCharset& declared) {
    return CellText(DecodeHeaderTextForDisplay(rawSubject, declared));
}
