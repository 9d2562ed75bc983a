#include "mailbox/Conversation.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fw/Text.h"

namespace {

const char kStatusConnecting[] = " %s へ接続中です";
const char kStatusLoggingIn[] = " %s にログイン中です";
const char kStatusChecking[] = "メールをチェックしています";

bool PipeliningSwitchedOff() {
    const char* value = std::getenv("SPOOLIX_PIPELINING");
    return value != nullptr && std::strcmp(value, "0") == 0;
}

}  // namespace

CCapabilities OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui) {
    ui.SetStatusText(FormatSjis(kStatusConnecting, settings.m_strServer.c_str()));
    pop3.Connect(settings.m_strServer, settings.m_nTimeout);
    ui.SetStatusText(FormatSjis(kStatusLoggingIn, settings.m_strUser.c_str()));
    pop3.Authenticate(settings.m_strUser, settings.m_strPassword);
    CCapabilities capabilities;
    pop3.Capa(&capabilities);
    ui.SetStatusText(Sjis(kStatusChecking));
    return capabilities;
}

int PipelineWindow(const CCapabilities& capabilities) {
    if (!capabilities.Has("PIPELINING") || PipeliningSwitchedOff()) return 1;
    return kPipelineWindow;
}

bool FetchUniqueIds(CPop3& pop3, CUniqueIds* ids) {
    std::vector<CPop3::UidlEntry> entries;
    const bool known = pop3.Uidl(&entries);
    *ids = CUniqueIds(entries);
    return known && !ids->AreNumbers();
}
