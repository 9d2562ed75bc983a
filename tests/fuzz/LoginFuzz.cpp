// The opening of a conversation up to the end of the login, with a server
// whose replies are the input: greeting, the answer to CAPA (where STLS,
// SASL mechanisms and their challenges come from), then whatever the login
// mechanism chosen or named asks for. The first line of the input names
// the mechanism as ?auth= would ("-" for the server's offer to decide); the
// rest is cut into replies at each "@@@\n", reply 0 sent on accepting and
// reply k after the client's k-th line.
//
// Whatever the replies, the login ends logged in or with a clear error
// (CBlockingSocketException), bounded, and the password never shows in an
// error text or in the progress.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "ScriptedServer.h"
#include "mailbox/Conversation.h"
#include "net/BlockingSocketException.h"
#include "net/Pop3.h"

namespace {

constexpr char kPassword[] = "pw-Secret-9";

void LogInOnce(int port, const std::string& mechanism) {
    CSettings settings;
    settings.m_strServer = "127.0.0.1:" + std::to_string(port);
    if (mechanism != "-") settings.m_strServer += "?auth=" + mechanism;
    settings.m_strUser = "alice";
    settings.m_strPassword = kPassword;
    settings.m_nTimeout = 2;
    CPop3 pop3;
    try {
        pop3.Connect(settings.m_strServer, settings.m_nTimeout);
        LogIn(pop3, settings, CapabilitiesBeforeLogin(pop3));
    } catch (const CBlockingSocketException& e) {
        const std::string text = e.GetErrorMessage();
        FUZZ_CHECK(text.size() < 1024);
        FUZZ_CHECK(text.find(kPassword) == std::string::npos);
    }
    const CPop3::Progress& progress = pop3.GetProgress();
    FUZZ_CHECK(progress.m_strTokenError.size() <= 210);
    FUZZ_CHECK(progress.m_strTokenError.find(kPassword) == std::string::npos);
    FUZZ_CHECK(progress.m_strMechanism.size() <= 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line = input.find('\n');
    if (line == std::string_view::npos || line > 24) return 0;
    const std::string mechanism(input.substr(0, line));
    if (mechanism.find_first_of("&?%\r") != std::string::npos) return 0;
    // A mechanism named after the password is the user's own text, which
    // a failure may name: no leak of what the client keeps secret.
    if (mechanism.find(kPassword) != std::string::npos) return 0;
    // So is the password's text in the greeting or the answer to CAPA: the
    // server wrote it before the client sent anything secret, and an error
    // may quote the server's words.
    const std::vector<std::string> replies = ScriptedReplies(input.substr(line + 1));
    for (size_t i = 0; i < replies.size() && i < 2; ++i) {
        if (replies[i].find(kPassword) != std::string::npos) return 0;
    }
    AgainstScript(replies, [&](int port) { LogInOnce(port, mechanism); });
    return 0;
}
