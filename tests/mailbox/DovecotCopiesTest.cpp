// Copies and saved messages against a real server, a private Dovecot: the
// copies of the deleted messages are Dovecot's own files of them (a Maildir
// keeps LF line ends, as Dovecot's does), one at a time and pipelined; a
// message of 200 MB is copied byte for byte; a saved message is what the
// server sends of it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "mail/CodePage.h"
#include "mailbox/DeletionPlan.h"
#include "mailbox/SpoolixDoc.h"
#include "support/Dovecot.h"
#include "support/FakeUi.h"
#include "support/FileContents.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// SHA-256 of a file, read in pieces.
std::string Digest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<char*>(digest), length);
}

// A message as a Maildir keeps it: LF line ends; lines that begin with dots,
// and past the lines a listing fetches one longer than any buffer.
std::string Stored(int n) {
    std::string text = "Message-ID: <copy-" + std::to_string(n) +
                       "@dovecot.test>\nFrom: taro@example.jp\nTo: alice@example.jp\n"
                       "Date: Tue, 1 Dec 2026 09:00:00 +0900\nSubject: copy " +
                       std::to_string(n) +
                       "\n\n本文の一行目\n.a line that begins with a dot\n.\n..\n";
    for (int i = 0; i < 12; ++i) text += "line " + std::to_string(i) + "\n";
    return text + std::string(150000, 'a' + n) + "\nthe end\n";
}

class CopiesWithDovecot : public DovecotTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DovecotTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        settings.m_strServer = m_dovecot.Address();
        settings.m_strUser = m_dovecot.User();
        settings.m_strPassword = m_dovecot.Password();
        settings.m_nTimeout = 30;
        doc.OnNewDocument();
        folder = dir.Path() + "/deleted";
    }

    void List() {
        doc.ConnectToServer(false);
        ASSERT_TRUE(doc.m_bConnected) << (ui.boxes.empty() ? "" : SjisToUtf8(ui.boxes[0].text));
        ui = FakeUi();
    }

    // Deletes the records at indexes with copies, one at a time or pipelined.
    void DeleteWithCopies(const std::vector<int>& indexes) {
        for (int index : indexes) doc.SetMark(index, true);
        ui.confirmAnswers = {FakeUi::CopyAnswer{true, folder}};
        ASSERT_TRUE(doc.ConfirmDeletion(MarkedIndexes(doc.m_MailArray)));
        const ScopedEnv mode("SPOOLIX_PIPELINING", GetParam() ? "1" : "0");
        EXPECT_TRUE(doc.DeleteMarkedMail())
            << (ui.boxes.empty() ? "" : SjisToUtf8(ui.boxes[0].text));
    }

    CSettings settings;
    FakeUi ui;
    CSpoolixDoc doc{settings, ui};
    TempDir dir;
    std::string folder;
};

TEST_P(CopiesWithDovecot, CopiesAreDovecotsOwnFilesOfTheDeletedMessages) {
    std::vector<std::string> files;  // Dovecot's files, as they are before the deletion
    for (int n = 1; n <= 4; ++n) {
        files.push_back(FileContents(m_dovecot.MessageFile(m_dovecot.AddMessage(Stored(n)))));
    }
    ASSERT_TRUE(files[1] == Stored(2));
    List();
    std::vector<std::string> expected = {files[1], files[3]};
    DeleteWithCopies({1, 3});
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0, 2}));
    std::vector<std::string> copies;
    for (const std::string& file : FilesIn(folder + "/new")) copies.push_back(FileContents(file));
    std::sort(copies.begin(), copies.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(copies == expected) << "byte for byte";
    EXPECT_TRUE(FilesIn(folder + "/tmp").empty());
    EXPECT_TRUE(FilesIn(folder + "/cur").empty());
}

// 200 MB in one message: copied byte for byte (the memory it takes is
// measured by pipelined_bench, not here).
TEST_P(CopiesWithDovecot, AMessageOf200MegabytesIsCopiedByteForByte) {
    m_dovecot.AddMessage(Stored(1));
    const std::string head =
        "Message-ID: <big@dovecot.test>\nFrom: taro@example.jp\nTo: alice@example.jp\n"
        "Date: Tue, 1 Dec 2026 09:00:00 +0900\nSubject: big\nContent-Type: application/"
        "octet-stream\n\n";
    constexpr size_t kSize = 200u << 20;
    size_t written = 0;
    int line = 0;
    const int big = m_dovecot.AddMessageFrom([&](std::string& chunk) {
        chunk.clear();
        if (written == 0) chunk = head;
        while (written + chunk.size() < kSize && chunk.size() < (1 << 20)) {
            ++line;
            if (line % 1000 == 0) {
                chunk += ".a dot at the start of line " + std::to_string(line) + "\n";
            } else if (line % 50000 == 0) {
                chunk += std::string(300000, 'L') + "\n";
            } else {
                chunk +=
                    "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx\n";
            }
        }
        written += chunk.size();
        return !chunk.empty();
    });
    const std::string file = m_dovecot.MessageFile(big);
    const std::string digest = Digest(file);
    const auto size = fs::file_size(file);
    ASSERT_GE(size, kSize);
    List();
    DeleteWithCopies({1});
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0}));
    const std::vector<std::string> copies = FilesIn(folder + "/new");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::file_size(copies[0]), size);
    EXPECT_TRUE(Digest(copies[0]) == digest) << "byte for byte";
}

// A saved message is the message as the server sends it (CR LF), the
// stuffing of its dot lines undone; the server keeps it.
TEST_P(CopiesWithDovecot, ASavedMessageIsWhatTheServerSendsOfIt) {
    m_dovecot.AddMessage(Stored(1));
    m_dovecot.AddMessage(Stored(2));
    List();
    const std::string path = dir.Path() + "/saved.eml";
    ui.savePathAnswers = {path};
    ASSERT_TRUE(doc.SaveMail(1)) << (ui.boxes.empty() ? "" : SjisToUtf8(ui.boxes[0].text));
    std::string wire;
    for (char c : Stored(2)) wire += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(FileContents(path) == wire);
    EXPECT_EQ(m_dovecot.RemainingIds(), (std::vector<int>{0, 1}));
    std::unique_ptr<CMailHeader> whole = doc.FetchWholeMail(1);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->m_strHeader + "\r\n" + whole->m_strBody == wire);
}

INSTANTIATE_TEST_SUITE_P(Modes, CopiesWithDovecot, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pipelined" : "OneByOne";
                         });

}  // namespace
