// Cancelling a pass at each step, with and without pipelining: the
// connection closes without QUIT at once, a listing keeps what it listed, a
// deletion changes nothing on the server or in the table.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "mailbox/DocFixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using Fault = FakePop3Server::Fault;

class Cancel : public DocFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        server.OfferPipelining(GetParam());
    }

    // At the first command of the connection that starts with command, the
    // server asks the document to cancel and then answers nothing. QUIT goes
    // out behind the listing's last TOP when it pipelines: its cancel waits
    // until the client has read the replies before it, so that it comes
    // while QUIT's reply is awaited.
    void CancelAt(int connection, const std::string& command, Fault fault = Fault::Stall) {
        const bool late = GetParam() && command == "QUIT";
        server.SetFaultHook([this, connection, command, fault, late](int c,
                                                                     const std::string& line) {
            if (c != connection || line.rfind(command, 0) != 0 || cancelledAt) return Fault::None;
            if (late) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancelledAt = Clock::now();
            doc.CancelPass();
            return fault;
        });
    }

    // How long the pass went on after the cancel.
    double MsAfterCancel() const {
        return std::chrono::duration<double, std::milli>(Clock::now() - *cancelledAt).count();
    }

    bool QuitSent(int connection) {
        for (const std::string& command : Commands(connection)) {
            if (command == "QUIT") return true;
        }
        return false;
    }

    std::optional<Clock::time_point> cancelledAt;
};

struct ListingCase {
    const char* name;
    const char* at;
    bool connected;
    int records;
    const char* status;  // when not connected
};

TEST_P(Cancel, ListingKeepsWhatItListedAndClosesWithoutQuit) {
    const ListingCase cases[] = {
        {"while logging in", "USER", false, 0, "接続を中止しました"},
        {"at STAT", "STAT", false, 0, "接続を中止しました"},
        {"at the third TOP", "TOP 3", true, 2, ""},
        {"at QUIT", "QUIT", true, 5, ""},
    };
    server.UseMailbox(Messages(5));
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        doc.OnFileDisconnect();
        ui = FakeUi();
        list.hints.clear();
        cancelledAt.reset();
        const int connection = server.ConnectionCount();
        CancelAt(connection, c.at);
        doc.ConnectToServer(false);
        ASSERT_TRUE(cancelledAt);
        EXPECT_LT(MsAfterCancel(), 250);
        EXPECT_TRUE(server.WaitForHangUp(connection, 1)) << "closed at once";
        // Pipelined, the QUIT goes out behind the last TOP, before any of
        // their replies is read; a listing's QUIT changes nothing anyway.
        // One command at a time, no QUIT follows a cancel.
        if (GetParam()) {
            const std::vector<std::string> commands = Commands(connection);
            const auto quit = std::find(commands.begin(), commands.end(), "QUIT");
            if (quit != commands.end()) {
                EXPECT_EQ(*(quit - 1), "TOP 5 10") << "QUIT only behind the last TOP";
            }
        } else {
            EXPECT_FALSE(QuitSent(connection) && std::string(c.at) != "QUIT");
        }
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_EQ(doc.m_bConnected, c.connected);
        // Pipelined, the server may have answered the commands before the
        // cancel point before the client read the replies: what is listed
        // is at most what came before it, and the status says how far.
        const int records = doc.GetRecordCount();
        if (GetParam() && std::string(c.at) != "QUIT") {
            EXPECT_LE(records, c.records);
        } else {
            EXPECT_EQ(records, c.records);
        }
        EXPECT_EQ(doc.GetMailCount(), c.connected ? 5 : 0);
        EXPECT_EQ(StatusTexts().back(),
                  c.connected ? "ヘッダ情報の取得を中止しました (" + std::to_string(records) + "/5)"
                              : std::string(c.status));
        EXPECT_EQ(list.hints, c.connected ? std::vector<long>{0} : std::vector<long>{});
        EXPECT_EQ(ui.waitDepth, 0);
    }
    // A listing cut short is a listing to act on: its records can be deleted.
    server.SetFaultHook(nullptr);
    doc.OnFileDisconnect();
    cancelledAt.reset();
    CancelAt(server.ConnectionCount(), "QUIT");
    doc.ConnectToServer(false);
    ASSERT_TRUE(doc.m_bConnected);
    server.SetFaultHook(nullptr);
    doc.MarkForDeletion(1);
    EXPECT_TRUE(doc.DeleteMarkedMail());
    EXPECT_EQ(server.Messages().size(), 4u);
}

struct DeletionCase {
    const char* name;
    const char* at;
};

TEST_P(Cancel, DeletionChangesNothingAndKeepsTheMarks) {
    const DeletionCase cases[] = {
        {"at the first fetch", "LIST"},
        {"at a later fetch", "TOP 2"},
        {"at DELE", "DELE"},
    };
    server.UseMailbox(Messages(5));
    for (const DeletionCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetFaultHook(nullptr);
        doc.OnFileDisconnect();
        List();
        doc.MarkForDeletion(1);
        doc.MarkForDeletion(3);
        const std::vector<std::string> before = TableRecords(doc);
        const int connection = server.ConnectionCount();
        cancelledAt.reset();
        CancelAt(connection, c.at);
        EXPECT_FALSE(doc.DeleteMarkedMail());
        ASSERT_TRUE(cancelledAt);
        EXPECT_LT(MsAfterCancel(), 250);
        EXPECT_TRUE(server.WaitForHangUp(connection, 1));
        EXPECT_FALSE(QuitSent(connection));
        EXPECT_EQ(server.Messages(), Messages(5)) << "the server deleted nothing";
        EXPECT_EQ(TableRecords(doc), before);
        EXPECT_TRUE(doc.GetMail(1)->m_bDelete);
        EXPECT_TRUE(doc.GetMail(3)->m_bDelete);
        EXPECT_FALSE(doc.GetMail(0)->m_bDelete);
        EXPECT_TRUE(list.hints.empty()) << "the list keeps its rows and marks";
        EXPECT_EQ(BoxTexts(),
                  (std::vector<std::string>{"メールの削除を中止しました\r\n"
                                            "サーバーのメールは1通も削除されていません"}));
        EXPECT_EQ(StatusTexts().back(), "メールの削除を中止しました");
        EXPECT_EQ(ui.waitDepth, 0);
    }
}

struct AfterQuitCase {
    const char* name;
    bool uidl;
    int connection;  // of the cancel: 1 the deletion, 2 the check
    const char* at;
    Fault fault;
};

// Once QUIT has gone out after a DELE, the server may carry the deletion
// out: a cancel then ends the waiting for its answer, or the check after
// it, at once, and the rows whose fate is not known stay, flagged.
TEST_P(Cancel, AfterQuitTheWaitEndsAtOnceAndTheOutcomeIsLeftOpen) {
    const AfterQuitCase cases[] = {
        {"while QUIT's answer is awaited", true, 1, "QUIT", Fault::Withhold},
        {"in the check's UIDL", true, 2, "UIDL", Fault::Stall},
        {"while logging in to the check", true, 2, "USER", Fault::Stall},
        {"without ids, while QUIT's answer is awaited", false, 1, "QUIT", Fault::Withhold},
    };
    settings.m_nTimeout = 30;
    for (const AfterQuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetFaultHook(nullptr);
        server.SetUidl(c.uidl);
        server.UseMailbox(Messages(3));
        doc.OnFileDisconnect();
        List();
        doc.MarkForDeletion(1);
        doc.MarkForDeletion(2);
        const int first = server.ConnectionCount();
        cancelledAt.reset();
        CancelAt(first + c.connection - 1, c.at, c.fault);
        EXPECT_FALSE(doc.DeleteMarkedMail());
        ASSERT_TRUE(cancelledAt);
        EXPECT_LT(MsAfterCancel(), 250) << "not the 30 s of the time-out";
        EXPECT_EQ(server.Messages(), Messages(1)) << "QUIT carried the deletion out";
        EXPECT_EQ(doc.GetMailCount(), 3) << "the rows stay";
        EXPECT_TRUE(doc.GetMail(1)->m_bUnconfirmed);
        EXPECT_TRUE(doc.GetMail(2)->m_bUnconfirmed);
        EXPECT_FALSE(doc.GetMail(0)->m_bUnconfirmed);
        ASSERT_EQ(BoxLeads().size(), 1u);
        EXPECT_EQ(BoxLeads()[0],
                  "2 通のメールが削除されたかどうか確かめられませんでした。最新の状態に更新して確か"
                  "めてください。");
        EXPECT_NE(BoxDetails()[0].find("QUITの後の確認を中止しました"), std::string::npos);
        EXPECT_EQ(StatusTexts().back(),
                  "2 通は削除されたかどうか確かめられませんでした (未確認)");
        if (c.connection == 1) {
            EXPECT_EQ(server.ConnectionCount(), first + 1) << "no check";
        }
        EXPECT_EQ(ui.waitDepth, 0);
    }
}

// With nothing deleted a cancel at QUIT is a cancel like any other.
TEST_P(Cancel, AtQuitWithoutADeleteNothingHappened) {
    server.UseMailbox(Messages(2));
    List();
    CancelAt(1, "QUIT", Fault::Withhold);
    EXPECT_FALSE(doc.DeleteMarkedMail());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"メールの削除を中止しました\r\n"
                                                    "サーバーのメールは1通も削除されていません"}));
}

TEST_P(Cancel, DeleteReadMailsCancelledChangesNoMark) {
    server.UseMailbox({Message(1, "a", "Status: RO\r\n"), Message(2, "b")});
    List();
    doc.SetMark(1, true);
    CancelAt(1, "TOP");
    doc.OnEditDeleteRead();
    EXPECT_FALSE(doc.GetMail(0)->m_bDelete);
    EXPECT_TRUE(doc.GetMail(1)->m_bDelete);
    EXPECT_TRUE(doc.m_bHasRead) << "the command can be given again";
    EXPECT_EQ(server.Messages().size(), 2u);
    EXPECT_TRUE(list.hints.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, Cancel, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pipelined" : "OneByOne";
                         });

TEST(CancelTls, HandshakeThatNeverEndsIsCancelled) {
    FakePop3Server server;
    server.AddScript(FakePop3Server::Script().Stall());
    CSettings settings;
    settings.m_strServer = "pop3s://127.0.0.1:" + std::to_string(server.Port());
    settings.m_strUser = "alice";
    settings.m_strPassword = "secret";
    settings.m_nTimeout = 30;
    FakeUi ui;
    CSpoolixDoc doc(settings, ui);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        doc.CancelPass();
    });
    const auto start = Clock::now();
    doc.ConnectToServer(false);
    canceller.join();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_LT(ms, 300 + 250);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(doc.m_bConnected);
    EXPECT_EQ(SjisToUtf8(ui.statusTexts.back()), "接続を中止しました");
    EXPECT_TRUE(server.WaitForHangUp(0, 1));
}

}  // namespace
