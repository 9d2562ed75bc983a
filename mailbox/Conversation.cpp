/*
 * Opens a POP3 session for a mailbox pass and reads the unique-ids. OpenConversation gets the
 * secret first, connects, asks CAPA, logs in and adds a second CAPA to the caller's pipeline; the
 * first list helps to choose the login mechanism and sets the pipeline's window, the second goes
 * to the caller. The steps share the connection state held in the CPop3 passed through them, so
 * their order matters. UIDL can be asked directly or as a pipelined command, and both ways end in
 * TakeUniqueIds.
 */
#include "mailbox/Conversation.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fw/Text.h"
#include "mail/CodePage.h"
#include "mailbox/PasswordCommand.h"
#include "net/Apop.h"
#include "net/LoginChoice.h"
#include "net/OAuthToken.h"
#include "net/SaslLogin.h"
#include "net/ServerAddress.h"

namespace {

const char kStatusConnecting[] = " %s へ接続中です";
const char kStatusLoggingIn[] = " %s にログイン中です";
const char kStatusLoggingInPlain[] = " %s にログイン中です (暗号化されていない接続です)";
const char kStatusPasswordCommand[] = "パスワードを SPOOLIX_PASSWORD_COMMAND から取得しています";
const char kStatusChecking[] = "メールをチェックしています";
const char kStatusBrokenUidl[] =
    "サーバーのUIDLの応答が正しくないため、IDを使わずにメールを確かめました";

// The length 3 is needed for the NUL: built from the literal alone, the string would end before
// it. CP932 trail bytes start at 0x40, so no half of a character is mistaken for one of these.
bool HasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The password, or the token, from the command when the settings have none
// and the command is set: run again for every conversation (tokens expire).
CSettings WithSecret(CPop3& pop3, const CSettings& settings, IUiServices& ui) {
    if (!settings.m_strPassword.empty()) return settings;
    const std::string command = PasswordCommand();
    if (command.empty()) return settings;
    // A failure here is the conversation's: what an earlier one got to
    // counts for nothing.
    pop3.ForgetProgress();
    ui.SetStatusText(Sjis(kStatusPasswordCommand));
    CSettings withSecret = settings;
    withSecret.m_strPassword = RunPasswordCommand(command, settings.m_nTimeout, pop3);
    // Tells LogIn not to convert this password from CP932.
    withSecret.m_bPasswordFromCommand = true;
    return withSecret;
}

// Exactly "0" switches it off; unset, empty, "1" or "00" leaves it on.
bool PipeliningSwitchedOff() {
    const char* value = std::getenv("SPOOLIX_PIPELINING");
    return value != nullptr && std::strcmp(value, "0") == 0;
}

}  // namespace

CCapabilities CapabilitiesBeforeLogin(CPop3& pop3) {
    // pop3:// has asked already, inside TLS, and the bare forms in the
    // clear (or inside TLS after STLS); a refusal is not asked again.
    if (const CCapabilities* known = pop3.KnownCapabilities()) return *known;
    CCapabilities capabilities;
    if (pop3.CapabilitiesAsked()) return capabilities;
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

std::string LoginMechanism(const CPop3& pop3, const CSettings& settings,
                           const CCapabilities& before) {
    CServerAddress address;
    ParseServerAddress(settings.m_strServer, address);
    // A list the connection knows counts as an answer even when it is empty, so that a server
    // offering nothing can be told from one that did not say.
    const bool capaAnswered = pop3.KnownCapabilities() != nullptr || !before.Empty();
    std::string bindingType;
    const bool binding = !pop3.ChannelBinding(&bindingType).empty();
    // The greeting is passed too because APOP is announced there, by a timestamp in angle brackets
    // (RFC 1939).
    return ChooseLoginMechanism(OfferedMechanisms(before, capaAnswered, pop3.Greeting()),
                                pop3.IsTls(), binding, address.m_strAuth);
}

void LogIn(CPop3& pop3, const CSettings& settings, const CCapabilities& before) {
    const std::string mechanism = LoginMechanism(pop3, settings, before);
    if (mechanism == "USER") {
        UserPassLogIn(pop3, settings.m_strUser, settings.m_strPassword, before);
        return;
    }
    // Checked before any mechanism below takes the values: APOP puts the user into a command line,
    // which a line break would end early, and SASL PLAIN separates its fields with NUL.
    if (HasLineBreakOrNul(settings.m_strUser) || HasLineBreakOrNul(settings.m_strPassword)) {
        pop3.BeginLogin(mechanism);
        throw CBlockingSocketException(
            Utf8ToSjis("CPop3::Authenticate()\n ユーザーIDまたはパスワードに送信できない文字"
                       "(改行など)が含まれています"));
    }
    // APOP gets the bytes as the settings hold them, so its branch comes before the conversion to
    // UTF-8.
    if (mechanism == "APOP") {
        ApopLogIn(pop3, settings.m_strUser, settings.m_strPassword);
        return;
    }
    // SASL speaks UTF-8; what was typed is CP932, what a command printed is
    // taken as it is.
    const std::string user = SjisToUtf8(settings.m_strUser);
    const std::string secret =
        settings.m_bPasswordFromCommand ? settings.m_strPassword : SjisToUtf8(settings.m_strPassword);
    CServerAddress address;
    ParseServerAddress(settings.m_strServer, address);
    if (mechanism == "XOAUTH2" || mechanism == "OAUTHBEARER") {
        OAuthLogIn(pop3, mechanism, user, secret, address.m_strHost, address.m_nPort);
        return;
    }
    // Any other name ends up here, so a mechanism that is not SASL needs a branch of its own
    // above.
    SaslLogIn(pop3, mechanism, user, secret, address.m_strHost);
}

CCapabilities OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui) {
    CCommandPipeline pipeline(pop3, CPipelineWindow::OneAtATime());
    CCapabilities capabilities;
    OpenConversation(pop3, settings, ui, pipeline, &capabilities);
    // The answer to the CAPA is written into the local capabilities when it is read, so the
    // pipeline has to be drained before they are returned.
    pipeline.Drain();
    return capabilities;
}

void OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui,
                      CCommandPipeline& pipeline, CCapabilities* after) {
    // A password from the command goes into this copy and not into settings, so LogIn has to be
    // given login.
    const CSettings login = WithSecret(pop3, settings, ui);
    ui.SetStatusText(FormatSjis(kStatusConnecting, settings.m_strServer.c_str()));
    pop3.Connect(settings.m_strServer, settings.m_nTimeout);
    const CCapabilities before = CapabilitiesBeforeLogin(pop3);
    ui.SetStatusText(FormatSjis(pop3.IsTls() ? kStatusLoggingIn : kStatusLoggingInPlain,
                                settings.m_strUser.c_str()));
    LogIn(pop3, login, before);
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
    // entries lives only while the reply is read; count, ids and usable are kept as pointers and
    // must stay valid until then. note may be null.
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

// *ids is replaced whatever the answer, so that ids of an earlier one do not stay. *note is
// written only for a broken answer and keeps the caller's text otherwise.
bool TakeUniqueIds(const CPop3& pop3, CPop3::UidlAnswer answer,
                   const std::vector<CPop3::UidlEntry>& entries, CUniqueIds* ids,
                   std::string* note) {
    *ids = CUniqueIds(answer == CPop3::UidlAnswer::Ids ? entries
                                                       : std::vector<CPop3::UidlEntry>());
    if (answer == CPop3::UidlAnswer::Broken && note) {
        *note = Sjis(kStatusBrokenUidl) + " (" + pop3.BrokenUidl() + ")";
    }
    // Message numbers are given anew in each session, so they cannot serve as ids: once message 1
    // is deleted, message 3 is number 2 the next time.
    return answer == CPop3::UidlAnswer::Ids && !ids->AreNumbers();
}
