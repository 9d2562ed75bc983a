// Servers that misbehave, driven through the document in both modes (one
// command at a time, and pipelined where the server offers it). Each row
// names what the server does on the first connection and what the user must
// get: the rows kept, the box, the status line, and memory that stays flat.
// Where the listing is whole, the marked message is then deleted on a
// second connection, to show that nothing about the misbehaviour sticks.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mailbox/DocFixture.h"

namespace {

using Misreply = FakePop3Server::Misreply;
using Fault = FakePop3Server::Fault;

const std::string kLongLine(200 * 1024, 'x');

const char kBroken[] = "サーバーの応答が正しくありません。";
const char kNoAnswer[] = "サーバーから 1 秒以内に応答がありませんでした。";
const char kNoAnswerListing[] =
    "サーバーから 1 秒以内に応答がありませんでした。"
    "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。";

// The peak resident size since the last Reset, in KB (Linux's own count).
class PeakMemory {
public:
    static void Reset() { std::ofstream("/proc/self/clear_refs") << "5"; }
    static long Kilobytes(const char* field = "VmHWM:") {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word) {
            if (word == field) {
                long kb = 0;
                status >> kb;
                return kb;
            }
        }
        return 0;
    }
};

struct Row {
    const char* name;
    // What the server does instead of answering (command "" is the
    // greeting; a command ending in '*' matches every command it begins).
    const char* command;
    std::optional<Misreply> misreply;
    std::optional<Fault> fault;
    bool endlessPassword = false;  // an 8 MB password to a server that stops reading
    // What the user gets.
    int rows;            // records listed and kept
    const char* lead;    // the box's first sentence; nullptr: no box
    const char* detail;  // a part of the box's technical text
    const char* status;  // a part of the last status text; nullptr: not checked
};

std::string CapaReply(bool pipelining, const std::string& extra = "") {
    return "+OK\r\nTOP\r\nUSER\r\nUIDL\r\n" + extra + (pipelining ? "PIPELINING\r\n" : "") +
           ".\r\n";
}

std::vector<Row> Rows(bool pipelining) {
    static const std::string partOfOne = std::string(kBroken) + "一覧は途中まで (1/3 通) です。";
    static std::string capaWithLongLine;
    capaWithLongLine = CapaReply(pipelining, "X-" + kLongLine + "\r\n");
    return {
        {"a 200 KB line in a message", nullptr, std::nullopt, std::nullopt, false, 3, nullptr,
         nullptr, nullptr},
        {"a 200 KB greeting", "", Misreply{"+OK " + kLongLine + "\r\n"}, std::nullopt, false, 3,
         nullptr, nullptr, nullptr},
        {"a 200 KB line in the CAPA answer", "CAPA", Misreply{capaWithLongLine}, std::nullopt,
         false, 3, nullptr, nullptr, nullptr},
        {"a CAPA answer without end", "CAPA", Misreply{"+OK\r\n", "X-CAPABILITY\r\n"},
         std::nullopt, false, 0, kBroken, "応答の行が多すぎます (100000)", nullptr},
        {"a UIDL answer without end", "UIDL", Misreply{"+OK\r\n", "1 same\r\n"}, std::nullopt,
         false, 0, kBroken, "応答の行が多すぎます (1003)", nullptr},
        {"UIDL numbers beyond STAT's count", "UIDL",
         Misreply{"+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n.\r\n"}, std::nullopt, false, 3, nullptr,
         nullptr, "UIDLの番号がメールの数を超えています: 4 d"},
        {"a unique-id of 71 characters", "UIDL",
         Misreply{"+OK\r\n1 a\r\n2 " + std::string(71, 'i') + "\r\n3 c\r\n.\r\n"}, std::nullopt,
         false, 3, nullptr, nullptr, "UIDLの行が正しくありません"},
        {"a LIST answer without end", "LIST*", Misreply{"+OK\r\n", "1 100\r\n"}, std::nullopt,
         false, 0, kBroken, ": 1 100", nullptr},
        {"a TOP answer without end", "TOP 2 *", Misreply{"+OK\r\n", "a body line\r\n"},
         std::nullopt, false, 1, partOfOne.c_str(), "CPop3::Top()", nullptr},
        {"a status line one byte every 0.3 s", "STAT", Misreply{"+OK 3 600\r\n", "", 300},
         std::nullopt, false, 0, kNoAnswerListing, "Receive timeout", nullptr},
        {"no answer to STAT", "STAT", std::nullopt, Fault::Stall, false, 0, kNoAnswerListing,
         "Receive timeout", nullptr},
        {"an 8 MB password to a server that stops reading (more than sockets hold)", nullptr, std::nullopt, std::nullopt,
         true, 0, kNoAnswer, "Send timeout", nullptr},
        {"a positive status after other bytes", "PASS*", Misreply{std::string("X\0+OK", 5) + "\r\n"},
         std::nullopt, false, 0, kBroken, "CPop3::Authenticate()", nullptr},
        {"+OK inside a text that is no status", "PASS*",
         Misreply{"* auth failed, contact +OK admin\r\n"}, std::nullopt, false, 0, kBroken,
         "* auth failed, contact +OK admin", nullptr},
        {"a reply before its command", "", Misreply{"+OK ready\r\n+OK\r\n"}, std::nullopt, false,
         0, kBroken, "コマンド CAPA を送る前に届いたデータ: +OK", nullptr},
        {"[IN-USE]", "PASS*", Misreply{"-ERR [IN-USE] mailbox locked\r\n"}, std::nullopt, false,
         0, "メールボックスは別のメールソフトが使っています。しばらくしてからやり直してください。",
         "-ERR [IN-USE] mailbox locked", nullptr},
        {"[LOGIN-DELAY]", "PASS*", Misreply{"-ERR [LOGIN-DELAY] wait 10 minutes\r\n"},
         std::nullopt, false, 0,
         "前のログインから間がないため、サーバーがログインを待たせています。"
         "しばらくしてからやり直してください。",
         "[LOGIN-DELAY]", nullptr},
        {"[AUTH] on a plain connection", "PASS*",
         Misreply{"-ERR [AUTH] Plaintext authentication disallowed\r\n"}, std::nullopt, false, 0,
         "サーバーがこのログインを受け付けませんでした。ユーザーIDとパスワードを確認してください。"
         "暗号化しない接続でのログインを断るサーバーなら、pop3://(STLS) か pop3s:// "
         "で接続してください。",
         "[AUTH] Plaintext authentication disallowed", nullptr},
        {"[SYS/TEMP]", "PASS*", Misreply{"-ERR [SYS/TEMP] try later\r\n"}, std::nullopt, false, 0,
         "サーバーに一時的な問題があります。しばらくしてからやり直してください。", "[SYS/TEMP]",
         nullptr},
        {"[SYS/PERM]", "STAT", Misreply{"-ERR [SYS/PERM] mailbox damaged\r\n"}, std::nullopt,
         false, 0,
         "サーバーに問題があり、このままではログインできません。"
         "サーバーの管理者に問い合わせてください。",
         "[SYS/PERM]", nullptr},
        {"QUIT refused after a whole listing", "QUIT", Misreply{"-ERR not now\r\n", "", 0, false},
         std::nullopt, false, 3,
         "一覧はすべて取得しました。最後のQUITにサーバーが正しく答えませんでしたが、"
         "サーバーのメールは変わっていません。",
         "CPop3::Quit()", nullptr},
        {"the connection cut at message 3", "TOP 3 *", std::nullopt, Fault::Cut, false, 2,
         "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。"
         "一覧は途中まで (2/3 通) です。",
         "ReadHeaderLine", "ヘッダ情報の取得は途中で止まりました (2/3)"},
    };
}

bool Matches(const char* pattern, const std::string& command) {
    const std::string p = pattern;
    if (!p.empty() && p.back() == '*') return command.starts_with(p.substr(0, p.size() - 1));
    return command == p;
}

}  // namespace

class HostileServer : public DocFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(HostileServer, NothingTheServerSendsStopsTheJobOrGrowsMemory) {
    const bool pipelining = GetParam();
    std::vector<std::string> mailbox = {
        Message(1, "one"), Message(2, "long line", "", "line one\r\n" + kLongLine + "\r\nend\r\n"),
        Message(3, "three")};
    settings.m_nTimeout = 1;
    settings.m_nBodyLines = 10;
    for (const Row& row : Rows(pipelining)) {
        SCOPED_TRACE(row.name);
        server.Reset();
        server.UseMailbox(mailbox);
        server.OfferPipelining(pipelining);
        std::atomic<bool> reading = !row.endlessPassword;
        if (row.endlessPassword) {
            // CAPA and USER are read and answered; then nothing more. Where
            // USER and PASS share a write, the server would take in the
            // password with USER's line: it reads CAPA alone.
            const int lines = pipelining ? 1 : 2;
            server.SetReadGate(
                [&reading, lines, calls = 0]() mutable { return ++calls <= lines || reading; });
            server.SetReceiveBuffer(64 * 1024);
        }
        if (row.misreply) {
            server.SetMisreplyHook([&row](int connection, const std::string& command) {
                return connection == 0 && Matches(row.command, command) ? row.misreply
                                                                         : std::nullopt;
            });
        }
        if (row.fault) {
            server.SetFaultHook([&row](int connection, const std::string& command) {
                return connection == 0 && Matches(row.command, command) ? *row.fault
                                                                         : Fault::None;
            });
        }
        settings.m_strPassword = row.endlessPassword ? std::string(8 << 20, 'p') : "secret";
        doc.OnFileDisconnect();
        ui = FakeUi();
        const long before = PeakMemory::Kilobytes("VmRSS:");
        PeakMemory::Reset();

        doc.ConnectToServer(false);

        reading = true;
        EXPECT_LT(PeakMemory::Kilobytes() - before, 64 * 1024) << "KB more at the peak";
        EXPECT_EQ(doc.GetRecordCount(), row.rows);
        EXPECT_EQ(doc.m_bConnected, row.rows > 0);
        if (row.lead == nullptr) {
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
        } else {
            ASSERT_EQ(BoxLeads(), std::vector<std::string>{row.lead});
            EXPECT_NE(BoxDetails()[0].find(row.detail), std::string::npos) << BoxDetails()[0];
            EXPECT_EQ(BoxDetails()[0].find('\r'), std::string::npos) << "the server's CR LF";
        }
        if (row.status != nullptr) {
            ASSERT_FALSE(StatusTexts().empty());
            EXPECT_NE(StatusTexts().back().find(row.status), std::string::npos)
                << StatusTexts().back();
        }
        if (row.rows >= 2) {
            const CMailHeader* second = doc.GetMail(1);
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(second->m_nLinesCut, 1) << "the 200 KB line is kept as its prefix";
            EXPECT_LT(second->m_strBody.size(), 10000u);
            EXPECT_TRUE(second->m_strBody.starts_with("line one\r\nxxxx"));
        }
        if (row.rows == 3) {
            // The message with the long line can be deleted: the check sees
            // the same prefix.
            doc.MarkForDeletion(1);
            ui = FakeUi();
            EXPECT_TRUE(doc.DeleteMarkedMail());
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
            EXPECT_EQ(server.Messages(), (std::vector<std::string>{mailbox[0], mailbox[2]}));
            EXPECT_EQ(doc.GetRecordCount(), 2);
        }
        server.Reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HostileServer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pipelined" : "OneByOne";
                         });
