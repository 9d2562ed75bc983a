// The boundary between the program's CP932 byte strings and Qt's Unicode.
#pragma once

#include <QString>
#include <string>

#include "mail/CodePage.h"

// A CP932 text for Qt; invalid bytes show as U+FFFD.
inline QString FromSjis(const std::string& sjis) { return QString::fromUtf8(SjisToUtf8(sjis)); }

// A Qt text as CP932; a character without a CP932 form becomes the geta mark.
inline std::string ToSjis(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToSjis(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}
