// A whole listing conversation with a server whose replies are the input:
// greeting, USER, PASS, CAPA, STAT, UIDL, LIST, then LIST n and TOP n of the
// first messages, QUIT. The input is cut into replies at each "@@@\n"; the
// server sends reply 0 on accepting and reply k after reading the client's
// k-th command line, then hangs up when the replies are used up.
//
// Whatever the replies, the client ends with a result or a clear error
// (CBlockingSocketException), never waits past its time-out, and what it
// keeps is bounded: STAT's count at most kMaxMessages, unique-ids each
// named once within the count and 1 to 70 printable characters, LIST
// sizes exactly the count, header lines of at most kMaxLineBytes, error
// texts short.
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "ScriptedServer.h"
#include "net/BlockingSocketException.h"
#include "net/Capabilities.h"
#include "net/Pop3.h"

namespace {

bool IsUniqueId(const std::string& id) {
    if (id.empty() || id.size() > 70) return false;
    for (const char c : id) {
        if (c < 0x21 || c > 0x7E) return false;
    }
    return true;
}

void Converse(int port) {
    CPop3 pop3;
    pop3.Connect("127.0.0.1", port, 2);
    pop3.Authenticate("alice", "secret");
    CCapabilities capabilities;
    pop3.Capa(&capabilities);
    int count = 0;
    long octets = 0;
    pop3.Stat(&count, &octets);
    FUZZ_CHECK(count <= CPop3::kMaxMessages);

    std::vector<CPop3::UidlEntry> entries;
    const CPop3::UidlAnswer answer = pop3.Uidl(count, &entries);
    if (answer == CPop3::UidlAnswer::Ids) {
        std::set<int> numbers;
        for (const CPop3::UidlEntry& entry : entries) {
            // A count of 0 (STAT without one) bounds nothing but the most.
            FUZZ_CHECK(entry.number >= 1 &&
                       entry.number <= (count > 0 ? count : CPop3::kMaxMessages));
            FUZZ_CHECK(numbers.insert(entry.number).second);
            FUZZ_CHECK(IsUniqueId(entry.id));
        }
    } else {
        FUZZ_CHECK(entries.empty());
    }

    std::vector<int32_t> sizes;
    pop3.QueueCommand("LIST\r\n");
    pop3.ReadScanListing(count, &sizes);
    FUZZ_CHECK(static_cast<int>(sizes.size()) == count);

    for (int n = 1; n <= std::min(count, 3); ++n) {
        long size = 0;
        pop3.List(n, &size);
        std::list<std::string> header;
        std::string body;
        int lines = 5;
        pop3.Top(n, &header, &lines, &body, CPop3::TopReplyBound(size));
        FUZZ_CHECK(lines <= 5);
        size_t headerBytes = 0;
        for (const std::string& line : header) {
            FUZZ_CHECK(line.size() <= static_cast<size_t>(CPop3::kMaxLineBytes));
            headerBytes += line.size();
        }
        FUZZ_CHECK(headerBytes <= CPop3::kMaxHeaderBytes + CPop3::kMaxLineBytes);
    }
    pop3.Quit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    AgainstScript(ScriptedReplies(input), [](int port) {
        try {
            Converse(port);
        } catch (const CBlockingSocketException& e) {
            FUZZ_CHECK(e.GetErrorMessage().size() < 1024);
        }
    });
    return 0;
}
