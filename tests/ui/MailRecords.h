// Records for filling a document's table directly, without a server.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "mailbox/SpoolixDoc.h"
#include "mail/MailHeader.h"

namespace mailrecords {

// ISO-2022-JP encoded words of a few Japanese texts.
inline constexpr const char* kYamadaTaro = "=?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?=";  // 山田太郎
inline constexpr const char* kMeetingPapers =
    "=?ISO-2022-JP?B?GyRCMnE1RCROO3FOQSRLJEQkJCRGGyhC?=";  // 会議の資料について
inline constexpr const char* kSuzukiHanako = "=?ISO-2022-JP?B?GyRCTmtMWjJWO1IbKEI=?=";  // 鈴木花子
// 来週の打ち合わせの件（再送）と、長い件名がどう切り詰められるかの確認用テキスト
inline constexpr const char* kLongSubject =
    "=?ISO-2022-JP?B?GyRCTWg9NSROQkckQTlnJG8kOyRON28hSjpGQXchSyRIISJEOSQkN29MPiQsJEkkJkBaJGo1TS"
    "RhJGkkbCRrJCskTjNORydNUSVGJS0lOSVIGyhC?=";

struct Mail {
    int32_t size = 0;
    std::string from = "someone@example.jp";
    std::string subject = "hello";
    std::string date = "Mon, 1 Jan 2024 09:00:00 +0900";
    bool read = false;
    std::string body;
    std::list<std::string> extraLines;  // more header lines, each ending in CR LF
};

inline std::unique_ptr<CMailHeader> MakeRecord(int number, const Mail& mail) {
    std::list<std::string> lines = {
        "Message-ID: <" + std::to_string(number) + "@example.jp>\r\n",
        "From: " + mail.from + "\r\n",
        "Subject: " + mail.subject + "\r\n",
        "Date: " + mail.date + "\r\n",
    };
    if (mail.read) lines.push_back("Status: RO\r\n");
    lines.insert(lines.end(), mail.extraLines.begin(), mail.extraLines.end());
    return std::make_unique<CMailHeader>(number, mail.size, lines, mail.body);
}

// Replaces the document's table with one record per mail (message 1 first).
inline void FillTable(CSpoolixDoc& doc, const std::vector<Mail>& mails) {
    doc.m_MailArray.RemoveAll();
    doc.m_MailArray.SetSize(static_cast<int>(mails.size()));
    for (size_t i = 0; i < mails.size(); ++i) {
        doc.m_MailArray.SetAt(static_cast<int>(i), MakeRecord(static_cast<int>(i) + 1, mails[i]));
    }
}

}  // namespace mailrecords
