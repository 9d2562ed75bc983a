// A message fetched whole gives the record the same message gives when its
// header and first body line are fetched with TOP n 1: the deletion with
// copies compares by exactly the same rule as the one without.
#include <gtest/gtest.h>

#include "mailbox/MessageCommands.h"
#include "mailbox/MessageComparison.h"
#include "mailbox/RetrievedRecord.h"
#include "net/Pop3.h"
#include "support/FakePop3Server.h"

namespace {

class Discard : public IRetrievedData {
public:
    void Begin(int, long) override {}
    void Data(std::string_view bytes) override { octets += bytes.size(); }
    void End() override {}
    size_t octets = 0;
};

TEST(RetrievedRecord, IsTheRecordTopGivesForTheSameMessage) {
    const std::string header =
        "Message-ID: <1@x>\r\nFrom: a@x\r\nTo: b@x\r\nDate: Mon, 1 Dec 2026 10:00:00 +0900\r\n"
        "Subject: s\r\n\tfolded\r\nStatus: RO\r\n";
    const std::vector<std::string> messages = {
        header + "\r\nfirst line\r\nsecond\r\n",
        header + "\r\n.a first line with a dot\r\n..\r\n",
        header,                     // no body at all
        header + "\r\n",            // an empty body
        header + "\n\r\nbody\r\n",  // a bare LF line stays in the header
        header + "\r\n\r\nafter an empty first line\r\n",
        "no header, no empty line\r\njust text\r\n",
        header + "X-Long: " + std::string(70000, 'h') + "\r\n\r\n" + std::string(90000, 'b') +
            "\r\n",
        // Lines about as long as a TOP reply keeps whole, with and without
        // a stuffing dot on the wire.
        header + "X-Edge: " + std::string(4084, 'e') + "\r\n\r\n." + std::string(4092, 'd') +
            "\r\n",
        header + "\r\n." + std::string(4091, 'd') + "\r\n",
        header + "\r\n" + std::string(4093, 'd') + "\r\n",
    };
    FakePop3Server server;
    server.UseMailbox(messages);
    CPop3 pop;
    pop.Connect("127.0.0.1", server.Port(), 5);
    pop.Authenticate("alice", "secret");
    for (size_t i = 0; i < messages.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        long size = 0;
        pop.List(number, &size);
        std::list<std::string> lines;
        std::string body;
        int count = 1;
        pop.Top(number, &lines, &count, &body);
        const CMailHeader topped(number, static_cast<int32_t>(size), lines, body);
        Discard data;
        std::vector<CRetrieved> retrieved = RetrieveMessages(pop, {number}, CPipelineWindow{1}, data);
        ASSERT_TRUE(retrieved[0].record) << "message " << number;
        const CMailHeader& whole = *retrieved[0].record;
        EXPECT_EQ(data.octets, static_cast<size_t>(size)) << "message " << number;
        EXPECT_EQ(whole.m_strHeader, topped.m_strHeader) << "message " << number;
        EXPECT_EQ(whole.m_strFirstBodyLine, topped.m_strFirstBodyLine) << "message " << number;
        EXPECT_EQ(whole.m_nSize, topped.m_nSize);
        EXPECT_EQ(CompareWithListed(topped, whole), CComparison::Same) << "message " << number;
    }
}

// Pieces cut anywhere give the same record; what follows the first body
// line is not kept, and a line longer than a TOP reply's line is cut.
TEST(RetrievedRecord, KeepsTheHeadOfTheMessageWhereverItIsCut) {
    const std::string message = "Subject: a\r\nFrom: b\r\n\r\n" +
                                std::string(CRetrievedRecord::kLineLimit + 5, 'x') +
                                "\r\nsecond line\r\n";
    CRetrievedRecord whole;
    whole.Add(message);
    const std::unique_ptr<CMailHeader> expected = whole.Record(1, 10);
    EXPECT_EQ(expected->m_strHeader, "Subject: a\r\nFrom: b\r\n");
    EXPECT_EQ(expected->m_strFirstBodyLine,
              std::string(CRetrievedRecord::kLineLimit - 2, 'x') + "\r\n");
    for (size_t cut : {1ul, 11ul, 12ul, 22ul, 23ul, 24ul, 1000ul, message.size() - 3}) {
        CRetrievedRecord pieces;
        pieces.Add(std::string_view(message).substr(0, cut));
        pieces.Add(std::string_view(message).substr(cut));
        const std::unique_ptr<CMailHeader> record = pieces.Record(1, 10);
        EXPECT_EQ(record->m_strHeader, expected->m_strHeader) << cut;
        EXPECT_EQ(record->m_strFirstBodyLine, expected->m_strFirstBodyLine) << cut;
    }
}

}  // namespace
