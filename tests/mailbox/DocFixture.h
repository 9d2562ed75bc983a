// A document wired to a fake POP3 server and a recording user interface,
// with two recording views attached in the frame's order (list, preview).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fw/Document.h"
#include "mail/CodePage.h"
#include "mailbox/SpoolixDoc.h"
#include "support/FakePop3Server.h"
#include "support/FakeUi.h"

// A view that records the hints it receives; those of records added during
// a listing (how many come depends on the time the listing takes) apart,
// as the record count they were told at.
class HintRecorder : public CView {
public:
    void OnUpdate(CView*, long hint, void*) override {
        if (hint != CSpoolixDoc::kHintRecordsAdded) {
            hints.push_back(hint);
            return;
        }
        const auto* doc = dynamic_cast<const CSpoolixDoc*>(GetDocument());
        added.push_back(doc ? doc->GetRecordCount() : -1);
    }
    std::vector<long> hints;
    std::vector<int> added;
};

// A message as a mail server stores it.
inline std::string Message(int id, const std::string& subject, const std::string& extra = "",
                           const std::string& body = "line one\r\nline two\r\n") {
    return "Message-ID: <" + std::to_string(id) + "@test.example>\r\n" + "From: Sender " +
           std::to_string(id) + " <s" + std::to_string(id) +
           "@example.jp>\r\n"
           "To: alice@example.jp\r\n"
           "Date: Mon, 1 Dec 2026 10:00:0" +
           std::to_string(id % 10) +
           " +0900\r\n"
           "Subject: " +
           subject + "\r\n" + extra + "\r\n" + body;
}

inline std::vector<std::string> Messages(int count) {
    std::vector<std::string> messages;
    for (int i = 1; i <= count; ++i) messages.push_back(Message(i, "message " + std::to_string(i)));
    return messages;
}

// Every field of every entry of the document's table, one text an entry
// ("-" for an empty entry), for comparing whole tables.
inline std::vector<std::string> TableRecords(const CMailTable& table) {
    std::vector<std::string> records;
    for (int i = 0; i < table.GetSize() && i < 100000; ++i) {
        const CMailHeader* r = table.GetAt(i);
        if (!r) {
            records.push_back("-");
            continue;
        }
        records.push_back(std::to_string(r->m_nNumber) + "|" + std::to_string(r->m_nSize) + "|" +
                          (r->m_bRead ? "read" : "unread") + "|" + r->m_strMessageId + "|" +
                          r->m_strSubject + "|" + r->m_strFrom + "|" + r->m_strTo + "|" +
                          r->m_strDate + "|" + r->m_strHeader + "|" + r->m_strBody);
    }
    return records;
}
inline std::vector<std::string> TableRecords(const CSpoolixDoc& doc) {
    return TableRecords(doc.m_MailArray);
}

class DocFixture : public ::testing::Test {
protected:
    void SetUp() override {
        settings.m_strServer = server.Address();
        settings.m_strUser = "alice";
        settings.m_strPassword = "secret";
        settings.m_nTimeout = 5;
        doc.AddView(&list);
        doc.AddView(&preview);
        doc.SetTitleListener([this](const std::string& title) { titles.push_back(Utf8(title)); });
        doc.OnNewDocument();
        titles.clear();
    }

    static std::string Utf8(const std::string& sjis) { return SjisToUtf8(sjis); }

    std::vector<std::string> StatusTexts() const {
        std::vector<std::string> texts;
        for (const std::string& text : ui.statusTexts) texts.push_back(Utf8(text));
        return texts;
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const FakeUi::Box& box : ui.boxes) texts.push_back(Utf8(box.text));
        return texts;
    }

    // A failure box opens with a plain sentence, then an empty line, then
    // the technical text: the two parts of each box (no lead: all text).
    static std::pair<std::string, std::string> SplitBox(const std::string& utf8) {
        const size_t gap = utf8.find("\r\n\r\n");
        if (gap == std::string::npos) return {"", utf8};
        return {utf8.substr(0, gap), utf8.substr(gap + 4)};
    }
    std::vector<std::string> BoxLeads() const {
        std::vector<std::string> leads;
        for (const std::string& text : BoxTexts()) leads.push_back(SplitBox(text).first);
        return leads;
    }
    std::vector<std::string> BoxDetails() const {
        std::vector<std::string> details;
        for (const std::string& text : BoxTexts()) details.push_back(SplitBox(text).second);
        return details;
    }

    // The commands every pass opens its conversation with: CAPA, the login,
    // then CAPA again. Tests write the commands of a conversation as Conversation(the
    // rest), and compare the rest with AfterLogin.
    static std::vector<std::string> Conversation(const std::vector<std::string>& rest) {
        std::vector<std::string> commands = LoginCommands();
        commands.insert(commands.end(), rest.begin(), rest.end());
        return commands;
    }
    // The commands after the login prefix; all of them when it is not there.
    static std::vector<std::string> AfterLogin(std::vector<std::string> commands) {
        const std::vector<std::string> login = LoginCommands();
        if (commands.size() >= login.size() &&
            std::equal(login.begin(), login.end(), commands.begin())) {
            commands.erase(commands.begin(), commands.begin() + login.size());
        }
        return commands;
    }

    // The commands of one connection, without their CR LF.
    static std::vector<std::string> CommandsOf(const FakePop3Server& from, int connection) {
        std::vector<std::string> commands;
        for (std::string line : from.Received(connection)) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            commands.push_back(line);
        }
        return commands;
    }
    std::vector<std::string> Commands(int connection) { return CommandsOf(server, connection); }

    // The commands that open every conversation: CAPA, the login, CAPA.
    static std::vector<std::string> LoginCommands() {
        return {"CAPA", "USER alice", "PASS secret", "CAPA"};
    }
    // What a pass sends after the login before it asks about any message
    // (a listing of an empty mailbox stops after STAT).
    static std::vector<std::string> PassOpening() { return {"STAT", "UIDL"}; }
    // The short conversation after a deletion's QUIT.
    static std::vector<std::string> VerificationCommands() {
        return Joined(LoginCommands(), {"UIDL", "QUIT"});
    }
    static std::vector<std::string> Joined(std::vector<std::string> head,
                                           const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
    // The commands of a connection after its login (which must be there).
    static std::vector<std::string> AfterLoginOf(const FakePop3Server& from, int connection) {
        std::vector<std::string> commands = CommandsOf(from, connection);
        const std::vector<std::string> login = LoginCommands();
        EXPECT_TRUE(commands.size() >= login.size() &&
                    std::equal(login.begin(), login.end(), commands.begin()))
            << "connection " << connection << " does not open with the login";
        commands.erase(commands.begin(),
                       commands.begin() + std::min(commands.size(), login.size()));
        return commands;
    }
    std::vector<std::string> AfterLogin(int connection) { return AfterLoginOf(server, connection); }

    // Lists the server's mailbox; the listing must succeed.
    void List() {
        doc.ConnectToServer(false);
        ASSERT_TRUE(doc.m_bConnected) << (ui.boxes.empty() ? "" : Utf8(ui.boxes.back().text));
        list.hints.clear();
        preview.hints.clear();
        ui = FakeUi();
    }

    // The Message-IDs of the records in the table, in table order ("-" for
    // an empty entry).
    std::vector<std::string> TableIds() const {
        std::vector<std::string> ids;
        for (int i = 0; i < doc.GetMailCount(); ++i) {
            const CMailHeader* record = doc.GetMail(i);
            ids.push_back(record ? record->m_strMessageId : "-");
        }
        return ids;
    }

    FakePop3Server server;
    CSettings settings;
    FakeUi ui;
    CSpoolixDoc doc{settings, ui};
    HintRecorder list;
    HintRecorder preview;
    std::vector<std::string> titles;
};
