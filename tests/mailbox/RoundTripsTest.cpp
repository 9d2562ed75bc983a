// The writes of every conversation, as a proxy between client and server
// sees them: with a server that offers PIPELINING, commands whose order
// does not depend on the answers share one write (the login, the commands
// after it, the TOPs and the listing's QUIT, the check after a deletion's
// QUIT); with any other server every command is a write of its own, sent
// once the reply before it is read.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mailbox/DocFixture.h"
#include "support/DelayProxy.h"

namespace {

using Writes = std::vector<std::vector<std::string>>;

std::string StructureFirst(int id) {
    std::string body =
        "--b\r\nContent-Type: image/png; name=a.png\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    for (int i = 0; i < 12; ++i) body += std::string(76, 'A') + "\r\n";
    body += "--b\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
    for (int i = 1; i <= 20; ++i) body += "text " + std::to_string(i) + "\r\n";
    body += "--b--\r\n";
    return Message(id, "structure first",
                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n", body);
}

class RoundTrips : public DocFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        server.OfferPipelining(GetParam());
        server.UseMailbox({Message(1, "one"), StructureFirst(2), Message(3, "three")});
        proxy = std::make_unique<DelayProxy>(server.Port(), std::chrono::microseconds(3000));
        settings.m_strServer = "127.0.0.1:" + std::to_string(proxy->Port());
    }

    // The writes of the connections since the last call, each as the
    // commands it held.
    std::vector<Writes> Conversations() {
        std::vector<Writes> conversations;
        for (const DelayProxy::Connection& connection : proxy->Connections()) {
            Writes writes;
            for (const DelayProxy::Write& write : connection.writes) writes.push_back(write.commands);
            conversations.push_back(writes);
        }
        proxy->ClearLog();
        return conversations;
    }

    // One command a write.
    static Writes Each(const std::vector<std::string>& commands) {
        Writes writes;
        for (const std::string& command : commands) writes.push_back({command});
        return writes;
    }

    std::unique_ptr<DelayProxy> proxy;
};

TEST_P(RoundTrips, CommandsShareWritesWhereTheServerPipelines) {
    const bool pipelined = GetParam();
    List();
    // The three messages: one TOP each, and the QUIT behind the last.
    const Writes listing =
        pipelined ? Writes{{"CAPA"},
                           {"USER", "PASS"},
                           {"CAPA", "STAT", "UIDL", "LIST"},
                           {"TOP", "TOP", "TOP", "QUIT"}}
                  : Each({"CAPA", "USER", "PASS", "CAPA", "STAT", "UIDL", "LIST", "TOP", "LIST",
                          "TOP", "LIST", "TOP", "QUIT"});
    std::vector<Writes> conversations = Conversations();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0], listing);

    // More lines of the second message: the message is found by its id,
    // then LIST and TOP of it.
    doc.m_bShowBody = true;
    doc.SetPreviewMail(1);
    ASSERT_TRUE(doc.FetchMoreLines(1));
    conversations = Conversations();
    ASSERT_EQ(conversations.size(), 1u);
    const Writes moreLines =
        pipelined ? Writes{{"CAPA"}, {"USER", "PASS"}, {"CAPA", "UIDL"}, {"LIST", "TOP"}, {"QUIT"}}
                  : Each({"CAPA", "USER", "PASS", "CAPA", "UIDL", "LIST", "TOP", "QUIT"});
    EXPECT_EQ(conversations[0], moreLines);

    // A deletion: its QUIT only after every DELE is answered (a refused one
    // must leave the mailbox as it was); the check after QUIT.
    doc.MarkForDeletion(0);
    doc.MarkForDeletion(2);
    ASSERT_TRUE(doc.DeleteMarkedMail());
    conversations = Conversations();
    ASSERT_EQ(conversations.size(), 2u);
    const Writes deletion =
        pipelined ? Writes{{"CAPA"},
                           {"USER", "PASS"},
                           {"CAPA", "STAT", "UIDL"},
                           {"LIST", "TOP", "LIST", "TOP"},
                           {"DELE", "DELE"},
                           {"QUIT"}}
                  : Each({"CAPA", "USER", "PASS", "CAPA", "STAT", "UIDL", "LIST", "TOP", "DELE",
                          "LIST", "TOP", "DELE", "QUIT"});
    const Writes check = pipelined
                             ? Writes{{"CAPA"}, {"USER", "PASS"}, {"CAPA", "UIDL"}, {"QUIT"}}
                             : Each({"CAPA", "USER", "PASS", "CAPA", "UIDL", "QUIT"});
    EXPECT_EQ(conversations[0], deletion);
    EXPECT_EQ(conversations[1], check);
    EXPECT_EQ(doc.GetRecordCount(), 1);
    EXPECT_EQ(server.Messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrips, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Pipelined" : "OneByOne";
                         });

}  // namespace
