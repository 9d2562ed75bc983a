// The readable view of messages built to take a parser down: each row runs
// in a child process, so that a crash (a stack overflow in a recursive
// parser, an abort) fails that row instead of ending the test program. The
// child also checks what the view would show: valid UTF-8 with no control
// character but the line feed and the tab.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <string>

#include "mail/CodePage.h"
#include "mail/MailHeader.h"
#include "mail/ReadableMail.h"

namespace {

std::string Repeated(const std::string& part, size_t times) {
    std::string text;
    text.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

// 50000 groups one inside the other: "g:g:g:...;;;", 150 KB.
std::string NestedGroups() { return Repeated("g:", 50000) + Repeated(";", 50000); }

std::string NestedMultiparts(int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) {
        body += "--b" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=b" +
                std::to_string(i + 1) + "\r\n\r\n";
    }
    return body + "--b" + std::to_string(depth) + "\r\nContent-Type: text/plain\r\n\r\ninner\r\n";
}

std::string NestedMessages(int depth) {
    return Repeated("Content-Type: message/rfc822\r\n\r\n", depth) + "Subject: deep\r\n\r\ntext\r\n";
}

struct Row {
    const char* name;
    std::string header;  // header lines, each ending in CR LF
    std::string body;
};

std::vector<Row> Rows() {
    return {
        {"a To header of 50000 nested groups (150 KB)", "To: " + NestedGroups() + "\r\n", "text\r\n"},
        {"nested groups in Cc and Reply-To of an attached message",
         "Content-Type: message/rfc822\r\n",
         "Cc: " + NestedGroups() + "\r\nReply-To: " + NestedGroups() + "\r\nSubject: s\r\n\r\nx\r\n"},
        {"nested groups folded over many lines",
         "To: " + Repeated("g:\r\n ", 50000) + Repeated(";", 50000) + "\r\n", "text\r\n"},
        {"multiparts 20000 deep", "Content-Type: multipart/mixed; boundary=b0\r\n",
         NestedMultiparts(20000)},
        {"attached messages 20000 deep", "Content-Type: message/rfc822\r\n", NestedMessages(20000)},
        {"a Subject of 4 MB of encoded words",
         "Subject: " + Repeated("=?UTF-8?B?5pel5pys?= ", 200000) + "\r\n", "text\r\n"},
        {"a Content-Type of 100000 parameters",
         "Content-Type: text/plain" + Repeated("; p=v", 100000) + "\r\n", "text\r\n"},
        {"parameter continuations without end",
         "Content-Type: text/plain; charset*0*=utf-8''" + Repeated("; charset*9=x", 50000) + "\r\n",
         "text\r\n"},
        {"comments inside comments", "From: " + Repeated("(", 50000) + "a@b" + Repeated(")", 50000) +
                                         "\r\n",
         "text\r\n"},
        {"broken encodings everywhere",
         "Subject: =?ISO-2022-JP?B?GyRC?= =?UTF-8?Q?=E6=97?= =?X-UNKNOWN?B?////?=\r\n"
         "Content-Type: text/plain; charset=iso-2022-jp\r\n"
         "Content-Transfer-Encoding: base64\r\n",
         "GyRC!!!!\r\n\x1b$B\x1b$B\x1b(J\x80\xff\r\n=?=\r\n"},
        {"controls and bidirectional overrides in every part",
         "Subject: a\x1b[31m\xc2\x85\xe2\x80\xae" "b\r\nContent-Type: text/plain; charset=utf-8\r\n",
         "x\x07y\xe2\x80\xaez\xe2\x81\xa6\r\n\x00\x01\x7f\r\n"},
        {"an HTML part of nested elements", "Content-Type: text/html\r\n",
         Repeated("<div>", 100000) + "deep" + Repeated("</div>", 100000) + "\r\n"},
    };
}

std::list<std::string> HeaderLines(const std::string& header) {
    std::list<std::string> lines;
    for (size_t start = 0; start < header.size();) {
        size_t end = header.find("\r\n", start);
        end = end == std::string::npos ? header.size() : end + 2;
        lines.push_back(header.substr(start, end - start));
        start = end;
    }
    return lines;
}

bool Displayable(const std::string& text) {
    if (ValidUtf8(text) != text) return false;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) return false;
    }
    // C1 controls and the overrides, as UTF-8.
    return text.find("\xc2\x85") == std::string::npos &&
           text.find("\xe2\x80\xae") == std::string::npos &&
           text.find("\xe2\x81\xa6") == std::string::npos;
}

// In the child: shows the message as the readable view does, then leaves
// with 0 when the text could reach the screen, 3 when it could not.
[[noreturn]] void ShowAndExit(const Row& row) {
    const CMailHeader mail(1, 10 * 1024 * 1024, HeaderLines(row.header), row.body);
    const std::string text = ReadableMailText(mail, true, 10, nullptr);
    std::_Exit(Displayable(text) ? 0 : 3);
}

}  // namespace

TEST(ReadableRobustness, NoMessageTakesTheViewDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(ShowAndExit(row), ::testing::ExitedWithCode(0), "");
    }
}
