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
                   const CCapabilities& before) {
    if (MayPipeline(before)) {
        pop3.AuthenticatePipelined(user, password);
    } else {
        pop3.Authenticate(user, password);
    }
}

void LogIn(CPop3& pop3, const CSettings& settings, const CCapabilities& before) {
    UserPassLogIn(pop3, settings.m_strUser, settings.m_strPassword, before);
}

CCapabilities OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui) {
    CCommandPipeline pipeline(pop3, CPipelineWindow::OneAtATime());
    CCapabilities capabilities;
    OpenConversation(pop3, settings, ui, pipeline, &capabilities);
    pipeline.Drain();
    return capabilities;
}

void OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui,
                      CCommandPipeline& pipeline, CCapabilities* after) {
    ui.SetStatusText(FormatSjis(kStatusConnecting, settings.m_strServer.c_str()));
    pop3.Connect(settings.m_strServer, settings.m_nTimeout);
    const CCapabilities before = CapabilitiesBeforeLogin(pop3);
    ui.SetStatusText(FormatSjis(kStatusLoggingIn, settings.m_strUser.c_str()));
    LogIn(pop3, settings, before);
    // What the server offers once logged in counts for the pass (RFC 2449:
    // the list may differ after the login); a server that pipelined before
    // the login takes the pass's first commands with the CAPA.
    pipeline.SetWindow(PipelineWindow(before));
    pipeline.Add(CapaCommand(pop3, after));
    ui.SetStatusText(Sjis(kStatusChecking));
}

bool MayPipeline(const CCapabilities& capabilities) {
    return capabilities.Has("PIPELINING") && !PipeliningSwitchedOff();
}

CPipelineWindow PipelineWindow(const CCapabilities& capabilities) {
    return MayPipeline(capabilities) ? kPipeliningWindow : CPipelineWindow::OneAtATime();
}

CPipelinedCommand CapaCommand(CPop3& pop3, CCapabilities* capabilities) {
    return {"CAPA\r\n", [&pop3, capabilities] { pop3.ReadCapaReply(capabilities); }};
}

CPipelinedCommand UidlCommand(CPop3& pop3, const int* count, CUniqueIds* ids, bool* usable,
                              std::string* note) {
    return {"UIDL\r\n", [&pop3, count, ids, usable, note] {
                std::vector<CPop3::UidlEntry> entries;
                const CPop3::UidlAnswer answer = pop3.ReadUidlReply(*count, &entries);
                *usable = TakeUniqueIds(pop3, answer, entries, ids, note);
            }};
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
