// What the benchmarks over Dovecot share: the sample message they fill the
// mailbox with (about 2.3 KB, a Japanese sender and subject, 30 body lines)
// and the process's peak resident memory.
#pragma once

#include <sys/resource.h>

#include <string>

namespace benchmailbox {

inline long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline std::string SampleMessage(int i) {
    std::string text =
        "Message-ID: <bench-" + std::to_string(i) +
        "@spoolix.test>\r\n"
        "Return-Path: <list@example.jp>\r\n"
        "Received: from mx.example.jp by pop.example.jp; Tue, 1 Dec 2026 09:00:00 +0900\r\n"
        "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@example.jp>\r\n"
        "To: alice@example.jp\r\n"
        "Subject: =?UTF-8?B?44OG44K544OI44Oh44O844Or?= " +
        std::to_string(i) +
        "\r\n"
        "Date: Tue, 1 Dec 2026 09:00:00 +0900\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
        "\r\n";
    for (int line = 0; line < 30; ++line) {
        text += "This is line " + std::to_string(line) + " of the body of a benchmark message.\r\n";
    }
    return text;
}

}  // namespace benchmailbox
