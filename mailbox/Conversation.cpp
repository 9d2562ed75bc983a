#include "mailbox/Conversation.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fw/Text.h"

namespace {

const char kStatusConnecting[] = " %s へ接続中です";
const char kStatusLoggingIn[] = " %s にログイン中です";
const char kStatusChecking[] = "メールをチェックしています";
const char kStatusBrokenUidl[] =
    "サーバーのUIDLの応答が正しくないため、IDを使わずにメールを確かめました";

bool PipeliningSwitchedOff() {
    const char* value = std::getenv("SPOOLIX_PIPELINING");
    return value != nullptr && std::strcmp(value, "0") == 0;
}

}  // namespace

CCapabilities CapabilitiesBeforeLogin(CPop3& pop3) {
    // pop3:// has asked already, inside TLS.
    if (const CCapabilities* known = pop3.KnownCapabilities()) return *known;
    CCapabilities capabilities;
    pop3.Capa(&capabilities);
    return capabilities;
}

void UserPassLogIn(CPop3& pop3, const std::string& user, const std::string& password,
                   const CCapabilities& /*before*/) {
    pop3.Authenticate(user, password);
}

void LogIn(CPop3& pop3, const CSettings& settings, const CCapabilities& before) {
    UserPassLogIn(pop3, settings.m_strUser, settings.m_strPassword, before);
}

CCapabilities OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui) {
    ui.SetStatusText(FormatSjis(kStatusConnecting, settings.m_strServer.c_str()));
    pop3.Connect(settings.m_strServer, settings.m_nTimeout);
    const CCapabilities before = CapabilitiesBeforeLogin(pop3);
    ui.SetStatusText(FormatSjis(kStatusLoggingIn, settings.m_strUser.c_str()));
    LogIn(pop3, settings, before);
    // What the server offers once logged in counts for the pass (RFC 2449:
    // the list may differ after the login).
    CCapabilities capabilities;
    pop3.Capa(&capabilities);
    ui.SetStatusText(Sjis(kStatusChecking));
    return capabilities;
}

int PipelineWindow(const CCapabilities& capabilities) {
    if (!capabilities.Has("PIPELINING") || PipeliningSwitchedOff()) return 1;
    return kPipelineWindow;
}

bool FetchUniqueIds(CPop3& pop3, int count, CUniqueIds* ids, std::string* note) {
    std::vector<CPop3::UidlEntry> entries;
    const CPop3::UidlAnswer answer = pop3.Uidl(count, &entries);
    return TakeUniqueIds(pop3, answer, entries, ids, note);
}

bool TakeUniqueIds(const CPop3& pop3, CPop3::UidlAnswer answer,
                   const std::vector<CPop3::UidlEntry>& entries, CUniqueIds* ids,
                   std::string* note) {
    *ids = CUniqueIds(answer == CPop3::UidlAnswer::Ids ? entries
                                                       : std::vector<CPop3::UidlEntry>());
    if (answer == CPop3::UidlAnswer::Broken && note) {
        *note = Sjis(kStatusBrokenUidl) + " (" + pop3.BrokenUidl() + ")";
    }
    return answer == CPop3::UidlAnswer::Ids && !ids->AreNumbers();
}
