#include "mailbox/ListedText.h"

#include "mail/DeclaredCharset.h"
#include "mail/DisplaySafe.h"
#include "mail/DisplayText.h"
#include "mail/MailHeader.h"

std::string SenderCell(const CMailHeader& record) {
    return CellText(FormatSenderForDisplay(record.m_strFrom, CDeclaredCharset(record.m_strHeader)));
}

std::string SubjectCell(const CMailHeader& record) {
    return CellText(
        DecodeHeaderTextForDisplay(record.m_strSubject, CDeclaredCharset(record.m_strHeader)));
}
