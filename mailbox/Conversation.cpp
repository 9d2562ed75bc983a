#include "mailbox/Conversation.h"

#include "fw/Text.h"

namespace {

const char kStatusConnecting[] = " %s へ接続中です";
const char kStatusLoggingIn[] = " %s にログイン中です";
const char kStatusChecking[] = "メールをチェックしています";

}  // namespace

void OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui) {
    ui.SetStatusText(FormatSjis(kStatusConnecting, settings.m_strServer.c_str()));
    pop3.Connect(settings.m_strServer, settings.m_nTimeout);
    ui.SetStatusText(FormatSjis(kStatusLoggingIn, settings.m_strUser.c_str()));
    pop3.Authenticate(settings.m_strUser, settings.m_strPassword);
    ui.SetStatusText(Sjis(kStatusChecking));
}
