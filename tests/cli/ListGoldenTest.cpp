// The listing in its three formats, against the fake server, compared with
// the outputs kept in tests/data/cli: Japanese in ISO-2022-JP and UTF-8,
// emoji, a date that cannot be read, raw 8-bit headers (Shift_JIS declared,
// UTF-8 undeclared, bytes of no charset), twins, and values CSV must quote.
// SPOOLIX_UPDATE_GOLDEN=1 writes the outputs anew.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "support/FakePop3Server.h"

namespace {

std::vector<std::string> Mailbox() {
    const std::string twin =
        "Message-ID: <twin@example.jp>\r\nFrom: cron@example.jp\r\nTo: ops@example.jp\r\n"
        "Date: Tue, 1 Dec 2026 03:00:00 +0000\r\nSubject: backup done\r\n\r\nok\r\n";
    return {
        // ISO-2022-JP, as Japanese mail is sent.
        "Message-ID: <1@example.jp>\r\n"
        "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@example.jp>\r\n"
        "To: alice@example.jp\r\nDate: Tue, 1 Dec 2026 09:07:00 +0900\r\n"
        "Subject: =?ISO-2022-JP?B?GyRCMnE1RCROO3FOQSRLJEQkJCRGGyhC?=\r\n\r\nbody\r\n",
        // Emoji and a long subject that the table cuts.
        "Message-ID: <2@example.jp>\r\nFrom: \"Shop, Online\" <shop@example.com>\r\n"
        "Date: Wed, 2 Dec 2026 10:00:00 -0500\r\n"
        "Subject: "
        "=?UTF-8?B?8J+OiSDjgrvjg7zjg6vplovlgqzkuK3vvIHku4rjgZnjgZDjg4Hjgqfjg4Pjgq/jgZfjgabjgY/"
        "jgaDjgZXjgYQ=?=\r\n"
        "\r\nbody\r\n",
        // A date nobody can read, and quotes CSV must double.
        "Message-ID: <3@example.jp>\r\nFrom: someone@example.net\r\nDate: sometime next week\r\n"
        "Subject: say \"hello\", then go\r\nStatus: RO\r\n\r\nbody\r\n",
        // Raw Shift_JIS, declared by the Content-Type.
        "Message-ID: <4@example.jp>\r\nFrom: \x8d\xb2\x93\xa1 <sato@example.jp>\r\n"
        "Date: Thu, 3 Dec 2026 12:00:00 +0900\r\nSubject: \x8c\x8f\x96\xbc\x82\xc5\x82\xb7\r\n"
        "Content-Type: text/plain; charset=Shift_JIS\r\n\r\nbody\r\n",
        // Raw UTF-8 with no charset declared, and a byte of no charset.
        "Message-ID: <5@example.jp>\r\nFrom: =?UTF-8?Q?Andr=C3=A9?= <andre@example.fr>\r\n"
        "Date: Fri, 4 Dec 2026 08:30:00 +0100\r\nSubject: Caf\xc3\xa9 \xff menu\r\n\r\nbody\r\n",
        // Twins: the same message delivered twice.
        twin,
        twin,
        // No header at all but a Subject.
        "Subject: =?UTF-8?B?5pel5pys6Kqe44Gu5Lu25ZCN?=\r\n\r\nbody\r\n",
        // Terminal escapes in the sender's address and the subject.
        "Message-ID: <9@example.jp>\r\nFrom: <evil\x1b[2J@example.jp>\r\n"
        "Subject: \x1b]0;title\x07 =?UTF-8?B?G1szMW0=?=red\r\n\r\nbody\r\n",
    };
}

std::string Golden(const std::string& name) {
    std::ifstream in(std::string(SPOOLIX_TEST_DATA_DIR) + "/cli/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ListGolden : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
        setenv("TZ", "UTC", 1);
        tzset();
        setenv("COLUMNS", "80", 1);
        setenv("SPOOLIX_PASSWORD_COMMAND", "echo secret", 1);
        m_server.UseMailbox(Mailbox());
    }
    void TearDown() override {
        unsetenv("SPOOLIX_PASSWORD_COMMAND");
        unsetenv("COLUMNS");
    }

    // stdout of list in format; status receives the exit status.
    std::string List(CCliRequest::Format format, int& status, std::string& err) {
        CCliRequest request;
        request.server = m_server.Address();
        request.user = "alice";
        request.timeout = 5;
        request.format = format;
        std::ostringstream out, messages;
        status = RunCommand(request, out, messages, [](const std::string& html) { return html; });
        err = messages.str();
        return out.str();
    }

    void Check(CCliRequest::Format format, const std::string& name) {
        int status = -1;
        std::string err;
        const std::string out = List(format, status, err);
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err, "");
        if (std::getenv("SPOOLIX_UPDATE_GOLDEN")) {
            std::ofstream(std::string(SPOOLIX_TEST_DATA_DIR) + "/cli/" + name, std::ios::binary)
                << out;
        }
        EXPECT_EQ(out, Golden(name));
    }

    FakePop3Server m_server;
};

TEST_F(ListGolden, Table) { Check(CCliRequest::Format::Table, "list.table"); }
TEST_F(ListGolden, JsonLines) { Check(CCliRequest::Format::Json, "list.jsonl"); }
TEST_F(ListGolden, Csv) { Check(CCliRequest::Format::Csv, "list.csv"); }

// No escape sequence of a message reaches a terminal from the table or CSV.
TEST_F(ListGolden, NoControlCharacterInTableOrCsv) {
    for (CCliRequest::Format format : {CCliRequest::Format::Table, CCliRequest::Format::Csv}) {
        int status = -1;
        std::string err;
        const std::string out = List(format, status, err);
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(out.find_first_of("\x1b\x07"), std::string::npos) << out;
    }
}

// The raw values of JSON Lines give the header's bytes back, each byte one
// character of the same number.
TEST_F(ListGolden, JsonRawValuesGiveTheBytesBack) {
    int status = -1;
    std::string err;
    const std::string out = List(CCliRequest::Format::Json, status, err);
    ASSERT_EQ(status, 0) << err;
    std::istringstream lines(out);
    std::string line;
    for (int i = 0; i < 4; ++i) std::getline(lines, line);
    // Message 4's subject: the Shift_JIS bytes 8C 8F 96 BC 82 C5 82 B7.
    EXPECT_NE(line.find("\"subject\":\"件名です\""), std::string::npos) << line;
    EXPECT_NE(
        line.find(
            "\"subject_raw\":\"\xc2\x8c\xc2\x8f\xc2\x96\xc2\xbc\xc2\x82\xc3\x85\xc2\x82\xc2\xb7\""),
        std::string::npos)
        << line;
}

}  // namespace
