/*
 * Turns a failed POP3 conversation into the Japanese sentences that lead its error text. CauseOf
 * first sorts the exception into a CFailureCause; the listing and deletion leads then ask
 * CauseLead for a sentence on that cause, and where it has none they fall back to WhatHappened,
 * which judges by the progress of the conversation. After that they add what became of the
 * mailbox, the list or the marks. The constants and WhatHappened are UTF-8 while the finished
 * leads are CP932, so a text must be converted exactly once on its way out.
 */
#include "mailbox/FailureLead.h"

#include <cerrno>
#include <string_view>

#include "fw/Text.h"
#include "mail/CodePage.h"
#include "mailbox/PasswordCommand.h"
#include "net/LoginChoice.h"
#include "net/ServerAddress.h"

namespace {

// Texts with placeholders are filled printf-style by FormatSjis: a change in the number, order or
// type of the placeholders has to be made at the call as well.
const char kNotConnected[] = "サーバーに接続できませんでした。";
const char kLoginRefused[] = "ログインできませんでした。ユーザーIDとパスワードを確認してください。";
const char kConnectionLost[] = "接続が切れました。";
const char kServerRefused[] = "サーバーがエラーを返しました。";
const char kListingFailed[] =
    "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。";
const char kListKept[] = "一覧は更新前のままです。";
const char kListingPart[] = "一覧は途中まで (%d/%d 通) です。";
// Stands alone instead of following a lead, so it has to tell both what succeeded and what went
// wrong.
const char kListingWhole[] =
    "一覧はすべて取得しました。最後のQUITにサーバーが正しく答えませんでしたが、"
    "サーバーのメールは変わっていません。";
const char kBrokenAnswer[] = "サーバーの応答が正しくありません。";
const char kInUse[] =
    "メールボックスは別のメールソフトが使っています。しばらくしてからやり直してください。";
const char kLoginDelay[] =
    "前のログインから間がないため、サーバーがログインを待たせています。しばらくしてからやり直してください。";
const char kSysTemp[] = "サーバーに一時的な問題があります。しばらくしてからやり直してください。";
const char kSysPerm[] =
    "サーバーに問題があり、このままではログインできません。サーバーの管理者に問い合わせてください。";
const char kAuth[] = "サーバーがこのログインを受け付けませんでした。";
const char kAuthSecure[] = "ユーザーIDとパスワードを確認してください。";
const char kAuthPlain[] =
    "ユーザーIDとパスワードを確認してください。暗号化しない接続でのログインを断るサーバーなら、"
    "pop3://(STLS) か pop3s:// で接続してください。";
const char kNothingDeleted[] = "サーバーのメールは削除されていません。";
const char kMarksKept[] = "削除マークはそのまま残っています。";
const char kNoneDeleted[] = "マークしたメールは削除されていません。理由は次のとおりです。";
const char kSomeDeleted[] = "%d 通のメールを削除しました。詳しくは次のとおりです。";
const char kSomeUnknown[] =
    "%d 通のメールが削除されたかどうか確かめられませんでした。最新の状態に更新して確かめてください。";
const char kAlsoDeleted[] = "ほかの %d 通は削除したことを確かめました。";
const char kNameNotFound[] = "サーバー名「%s」が見つかりません。POPサーバーの名前を確認してください。";
const char kNameNotFoundNoName[] = "サーバー名が見つかりません。POPサーバーの名前を確認してください。";
const char kConnectionRefused[] =
    "サーバーの %d 番ポートには接続できません (接続を拒否されました)。ポート番号を確認してください。";
const char kTimedOut[] = "サーバーから %d 秒以内に応答がありませんでした。";
const char kTimedOutNoTime[] = "サーバーから時間内に応答がありませんでした。";

const char kMechanismRefused[] = "サーバーは %s でのログインを拒否しました。";
const char kPasswordMechanismHint[] =
    "パスワードでのログインを断るサーバー(Outlook.com、Microsoft 365 など)では ?auth=xoauth2 と、"
    "アクセストークンを出す SPOOLIX_PASSWORD_COMMAND を使ってください。Gmail ではアプリ パスワードか "
    "?auth=xoauth2 を使います。";
// The second placeholder takes the server's reason with its own leading space and parentheses, or
// nothing; hence no space before it here.
const char kTokenRefused[] = "サーバーは %s のアクセストークンを受け付けませんでした%s。";
const char kTokenHint[] =
    "トークンの期限切れ、スコープの不足(POP の権限)、ユーザーIDとトークンのアカウントの違いが考えられます。"
    "SPOOLIX_PASSWORD_COMMAND のコマンドが新しいトークンを出すか確かめてください。";
const char kNotOffered[] =
    "サーバーは ?auth= で指定したログイン方式 %s を提供していません。サーバーが提供するのは %s です。"
    "?auth= を外すか、この中から指定してください。";
const char kNothingOffered[] =
    "サーバーは ?auth= で指定したログイン方式 %s を提供していません (サーバーはログイン方式を示しませんでした)。"
    "?auth= を外してください。";
const char kNeedsTls[] =
    "%s はTLSのチャネルバインディングを使う方式で、pop3:// か pop3s:// の接続でだけ使えます。";
const char kNoBinding[] = "%s に使うチャネルバインディングをこのTLS接続から得られません。-PLUS のない方式を指定してください。";
const char kNotInThisBuild[] = "%s はこのシステムのGNU SASLにないため使えません。";
const char kCommandFailed[] =
    "パスワードのコマンド (SPOOLIX_PASSWORD_COMMAND) が失敗しました (%s)。サーバーには何も送っていません。";
const char kCommandTimedOut[] =
    "パスワードのコマンド (SPOOLIX_PASSWORD_COMMAND) が %d 秒以内に終わらなかったため止めました。"
    "サーバーには何も送っていません。";
const char kCommandNoOutput[] =
    "パスワードのコマンド (SPOOLIX_PASSWORD_COMMAND) が何も出力しませんでした。"
    "最初の行がパスワード(またはアクセストークン)になります。サーバーには何も送っていません。";
const char kCommandTooLong[] =
    "パスワードのコマンド (SPOOLIX_PASSWORD_COMMAND) の最初の行が長すぎます (64 KiB まで)。"
    "サーバーには何も送っていません。";
const char kCommandCannotStart[] =
    "パスワードのコマンド (SPOOLIX_PASSWORD_COMMAND) を実行できませんでした。サーバーには何も送っていません。";
const char kExitStatus[] = "終了ステータス %d";
const char kSignal[] = "シグナル %d で終了";
const char kStderr[] = "エラー出力:「%s」";
const char kCertificateRefused[] =
    "サーバー証明書を確かめられないため、接続をやめました (ユーザーIDもパスワードも送っていません)。";
const char kPinMismatch[] =
    "サーバー証明書が fingerprint= で指定した証明書と違うため、接続をやめました "
    "(ユーザーIDもパスワードも送っていません)。サーバーの証明書が更新されたのでなければ、"
    "途中で別の相手が応答している恐れがあります。";
const char kCertificateDetails[] =
    "\r\n 発行先: %s\r\n 発行者: %s\r\n 有効期間: %s から %s まで (UTC)\r\n SHA-256: %s\r\n";
const char kPinHint[] =
    "この証明書がサーバーのものであることを確かめてから (管理者に指紋を尋ねる、サーバーで "
    "openssl x509 -noout -fingerprint -sha256 -in 証明書ファイル を実行するなど)、POPサーバーの指定の後に "
    "?fingerprint=sha256:%s を付けると、このサーバーではこの証明書を受け入れます "
    "(ほかのパラメータとは & でつなぎます)。私設CAの証明書なら ?ca=CAファイル でも指定できます。";
const char kNewPinHint[] =
    "新しい証明書を確かめたら、fingerprint= をその値に書き換えてください。";

// A name longer than this is left out of the sentence (the field shows it).
constexpr size_t kMaxNameShown = 80;

// Whether the operation text of a failure ends with the step named.
bool EndsWithStep(std::string_view operation, std::string_view step) {
    // The length is tested first because the subtraction is unsigned: with an operation shorter
    // than the step it would wrap to a huge offset and substr would throw.
    if (operation.size() < step.size() ||
        operation.substr(operation.size() - step.size()) != step) {
        return false;
    }
    if (operation.size() == step.size()) return true;
    const char before = operation[operation.size() - step.size() - 1];
    // The step has to be a whole word: "Login Connect" ends with the step "Connect", "PreConnect"
    // does not.
    return before == ' ' || before == '\n';
}

// What the server's response code says (RFC 2449, RFC 3206), or nothing.
std::string ByResponseCode(const CPop3::Progress& progress) {
    // The code is compared exactly, including case. The text returned is UTF-8, unlike that of
    // MechanismRefused.
    const std::string& code = progress.m_strCode;
    if (code == "IN-USE") return kInUse;
    if (code == "LOGIN-DELAY") return kLoginDelay;
    if (code == "SYS/TEMP") return kSysTemp;
    if (code == "SYS/PERM") return kSysPerm;
    if (code == "AUTH") {
        // Over TLS the password itself was refused: some providers take none.
        return std::string(kAuth) +
               (progress.m_bSecure ? std::string(kAuthSecure) + kPasswordMechanismHint : kAuthPlain);
    }
    // An absent or unlisted code gives an empty string, which tells the callers to use their own,
    // more general sentence.
    return {};
}

// These two log in with an access token, so a refusal calls for advice about the token and not
// about the password.
bool IsOAuth(const std::string& mechanism) {
    return mechanism == "XOAUTH2" || mechanism == "OAUTHBEARER";
}

// The refusal of a login by another mechanism than USER and PASS, CP932.
std::string MechanismRefused(const CPop3::Progress& progress) {
    const std::string& mechanism = progress.m_strMechanism;
    // Token logins are settled here, before the response code is looked at: even with AUTH the
    // user gets the token hint, never the password advice.
    if (IsOAuth(mechanism)) {
        // A token error of "invalid_token" becomes " (invalid_token)"; without one the sentence
        // closes directly.
        const std::string said =
            progress.m_strTokenError.empty() ? "" : " (" + progress.m_strTokenError + ")";
        return FormatSjis(kTokenRefused, mechanism.c_str(), said.c_str()) + Sjis(kTokenHint);
    }
    std::string lead = FormatSjis(kMechanismRefused, mechanism.c_str());
    // The mechanism is named first and the code's explanation follows, so a mailbox in use is
    // still reported as such after the refusal.
    if (const std::string byCode = ByResponseCode(progress); !byCode.empty()) {
        return lead + Sjis(byCode);
    }
    return lead + Sjis(std::string(kAuthSecure) + kPasswordMechanismHint);
}

bool ByOtherMechanism(const CPop3::Progress& progress) {
    // USER and an empty mechanism both count as the ordinary password login, whose refusal needs
    // no mechanism named.
    return !progress.m_strMechanism.empty() && progress.m_strMechanism != "USER";
}

// What went wrong, for a failure before the conversation got its work done.
std::string WhatHappened(const CPop3::Progress& progress) {
    // The order of these tests decides the sentence. Without a greeting, and with neither a broken
    // answer nor a refusal, there was no usable reply at all; the later tests may then assume that
    // something was received or the greeting had come.
    if (!progress.m_bGreeted && !progress.m_bBroken && !progress.m_bRefused) return kNotConnected;
    // A broken answer outranks a refusal, so with both flags set the refusal and its code are not
    // reported.
    if (progress.m_bBroken) return kBrokenAnswer;
    if (progress.m_bRefused && !progress.m_bLoggedIn && ByOtherMechanism(progress)) {
        // Converted back to UTF-8 because the other returns are UTF-8 and the callers apply Sjis
        // to whatever comes out; CP932 text would be converted twice.
        return SjisToUtf8(MechanismRefused(progress));
    }
    // Tested whether or not the login succeeded, and before the greeting test below, so a server
    // that refuses at the greeting with IN-USE is reported as in use and not as unreachable.
    if (progress.m_bRefused) {
        if (std::string lead = ByResponseCode(progress); !lead.empty()) return lead;
    }
    // What arrives here without a greeting was refused with no known code.
    if (!progress.m_bGreeted) return kNotConnected;
    if (!progress.m_bLoggedIn && progress.m_bRefused) return kLoginRefused;
    // A refusal before the login was handled above, so a refusal here came from a later command.
    // With no refusal and no broken answer, what remains is a lost connection.
    return progress.m_bRefused ? kServerRefused : kConnectionLost;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    // The separator goes in only once there is text before it: PLAIN and LOGIN give "PLAIN,
    // LOGIN", and an empty list gives an empty string.
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

std::string MechanismLead(const CFailureCause& cause) {
    using Why = CLoginChoiceException::Why;
    const char* name = cause.m_strMechanism.c_str();
    // The reason travels as an int in CFailureCause; CauseOf stored it from the same enum, so the
    // cast restores it.
    switch (static_cast<Why>(cause.m_nWhy)) {
        case Why::NotOffered:
            // With nothing offered the usual sentence would end in an empty list and tell the user
            // to choose from it, so another text advises removing the parameter.
            if (cause.m_offered.empty()) return FormatSjis(kNothingOffered, name);
            return FormatSjis(kNotOffered, name, Joined(cause.m_offered).c_str());
        case Why::NeedsTls:
            return FormatSjis(kNeedsTls, name);
        case Why::NoBinding:
            return FormatSjis(kNoBinding, name);
        case Why::NotInThisBuild:
            break;
    }
    // Reached by NotInThisBuild, and by a value outside the enum, so the function always returns a
    // sentence.
    return FormatSjis(kNotInThisBuild, name);
}

std::string CommandLead(const CFailureCause& cause) {
    using Kind = CPasswordCommandException::Kind;
    std::string lead;
    switch (static_cast<Kind>(cause.m_nCommandKind)) {
        case Kind::Failed: {
            // The same status field holds a signal number or an exit status; the flag tells which,
            // and the wording has to follow it.
            const std::string how = cause.m_bSignalled ? FormatSjis(kSignal, cause.m_nStatus)
                                                       : FormatSjis(kExitStatus, cause.m_nStatus);
            lead = FormatSjis(kCommandFailed, how.c_str());
            break;
        }
        case Kind::TimedOut:
            lead = FormatSjis(kCommandTimedOut, cause.m_nSeconds);
            break;
        case Kind::NoOutput:
            lead = Sjis(kCommandNoOutput);
            break;
        case Kind::TooLong:
            lead = Sjis(kCommandTooLong);
            break;
        case Kind::CannotStart:
            lead = Sjis(kCommandCannotStart);
            break;
    }
    // The command's own error output is added whatever the kind, since it may explain a time-out
    // or missing output as well as a failure.
    if (!cause.m_strStderr.empty()) lead += FormatSjis(kStderr, cause.m_strStderr.c_str());
    return lead;
}

// 64 hex digits with colons between the pairs, as openssl prints them.
std::string CertificateLead(const CTlsFailure& failure) {
    const CTlsFailure::Certificate& cert = failure.m_certificate;
    // A failure of any kind but PinMismatch gets the general refusal and the advice on how to
    // accept the certificate.
    const bool mismatch = failure.m_kind == CTlsFailure::Kind::PinMismatch;
    std::string lead = Sjis(mismatch ? kPinMismatch : kCertificateRefused);
    lead += FormatSjis(kCertificateDetails, cert.m_strSubject.c_str(), cert.m_strIssuer.c_str(),
                       cert.m_strNotBefore.c_str(), cert.m_strNotAfter.c_str(),
                       cert.m_strFingerprint.c_str());
    // After a mismatch the hint carries no fingerprint of its own: the new value already stands in
    // the details above it, and the user replaces the old one with it.
    lead += mismatch ? Sjis(kNewPinHint) : FormatSjis(kPinHint, cert.m_strFingerprint.c_str());
    return lead;
}

}  // namespace

std::string ListingFailureLead(const CPop3::Progress& progress, bool refreshing, int listed,
                               int count, const CFailureCause& cause) {
    // A cause the user can act on comes first; a time-out after the login
    // still leaves the mailbox as it was.
    std::string lead = CauseLead(cause);
    if (!lead.empty()) {
        // The cause alone does not say whether the mailbox was touched, so once logged in the
        // sentence that it is unchanged is added.
        if (progress.m_bLoggedIn) lead += Sjis(kListingFailed);
    } else if (progress.m_bLoggedIn && !progress.m_bBroken && progress.m_strCode.empty()) {
        // Used when the session worked and the server gave no code; a broken answer, a response
        // code or a failure before the login has something more exact to say through WhatHappened.
        lead = Sjis(kListingFailed);
    } else {
        lead = Sjis(WhatHappened(progress));
    }
    // Returns before the counts are looked at: a refresh keeps the former list, so how far the new
    // one got does not matter.
    if (refreshing) return lead + Sjis(kListKept);
    // Drops the lead built so far, because every message was listed: 50 of 50 comes here, 20 of 50
    // gets the lead plus "20/50". The test for more than zero keeps an empty mailbox from being
    // called fully listed.
    if (listed > 0 && listed >= count) return Sjis(kListingWhole);
    if (listed > 0) return lead + FormatSjis(kListingPart, listed, count);
    return lead;
}

// Promises that nothing was deleted, so it fits only a failure before QUIT has followed a DELE.
// After that point the deletion pass returns a result instead of throwing, and DeletionOutcomeLead
// words it.
std::string DeletionFailureLead(const CPop3::Progress& progress, const CFailureCause& cause) {
    std::string lead = CauseLead(cause);
    if (lead.empty()) lead = Sjis(WhatHappened(progress));
    return lead + Sjis(std::string(kNothingDeleted) + kMarksKept);
}

CFailureCause CauseOf(const CBlockingSocketException& e, const std::string& serverSetting,
                      int timeout) {
    // The tests run from the most specific to the least: exception types that carry their own
    // details first, then the operation text and the socket error. A typed exception returns at
    // once, so its operation text is never searched.
    CFailureCause cause;
    if (const auto* choice = dynamic_cast<const CLoginChoiceException*>(&e)) {
        cause.m_kind = CFailureCause::Kind::MechanismUnusable;
        cause.m_strMechanism = choice->m_strNamed;
        cause.m_nWhy = static_cast<int>(choice->m_why);
        cause.m_offered = choice->m_offered;
        return cause;
    }
    if (const auto* command = dynamic_cast<const CPasswordCommandException*>(&e)) {
        cause.m_kind = CFailureCause::Kind::PasswordCommand;
        cause.m_nCommandKind = static_cast<int>(command->m_kind);
        cause.m_nStatus = command->m_nStatus;
        cause.m_bSignalled = command->m_bSignalled;
        cause.m_strStderr = command->m_strStderr;
        cause.m_nSeconds = command->m_nSeconds;
        return cause;
    }
    // A TLS failure without a known certificate has no details to show and goes on to the tests
    // below, where it may still prove to be a time-out.
    if (const auto* tls = dynamic_cast<const CTlsException*>(&e);
        tls != nullptr && tls->Failure().m_certificate.Known()) {
        cause.m_kind = CFailureCause::Kind::Certificate;
        cause.m_tls = tls->Failure();
        return cause;
    }
    const std::string_view operation = e.m_strOperation;
    CServerAddress address;
    // The setting supplies only the host and port to name; if it cannot be parsed, the kind of
    // failure is still found.
    const bool parsed = ParseServerAddress(serverSetting, address);
    if (EndsWithStep(operation, "GetHostByName")) {
        cause.m_kind = CFailureCause::Kind::NameNotFound;
        if (parsed) cause.m_strHost = address.m_strHost;
    } else if (EndsWithStep(operation, "Connect") && e.m_nSocketError == ECONNREFUSED) {
        cause.m_kind = CFailureCause::Kind::ConnectionRefused;
        cause.m_nPort = parsed ? address.m_nPort : 0;
    } else if (operation.find("timeout") != std::string_view::npos ||
               e.m_nSocketError == ETIMEDOUT) {
        // A connection attempt that ended with ETIMEDOUT also lands here, since the test above
        // takes only ECONNREFUSED.
        cause.m_kind = CFailureCause::Kind::TimedOut;
        cause.m_nSeconds = timeout;
    }
    return cause;
}

// An empty result means that the exception gave no specific cause. Both failure leads rely on this
// to switch to WhatHappened, so a new kind needs a text here.
std::string CauseLead(const CFailureCause& cause) {
    switch (cause.m_kind) {
        case CFailureCause::Kind::NameNotFound:
            // The limit counts bytes: a host of 80 is shown, one of 81 is left out.
            if (cause.m_strHost.empty() || cause.m_strHost.size() > kMaxNameShown) {
                return Sjis(kNameNotFoundNoName);
            }
            return FormatSjis(kNameNotFound, cause.m_strHost.c_str());
        case CFailureCause::Kind::ConnectionRefused:
            return FormatSjis(kConnectionRefused, cause.m_nPort);
        case CFailureCause::Kind::TimedOut:
            // Without a positive number of seconds the sentence does not state a limit.
            return cause.m_nSeconds > 0 ? FormatSjis(kTimedOut, cause.m_nSeconds)
                                        : Sjis(kTimedOutNoTime);
        case CFailureCause::Kind::MechanismUnusable:
            return MechanismLead(cause);
        case CFailureCause::Kind::PasswordCommand:
            return CommandLead(cause);
        case CFailureCause::Kind::Certificate:
            return CertificateLead(cause.m_tls);
        case CFailureCause::Kind::Other:
            break;
    }
    return {};
}

bool LoginWasRefused(const CPop3::Progress& progress) {
    // A refused greeting does not count, nor does a command refused after the login.
    return progress.m_bGreeted && !progress.m_bLoggedIn && progress.m_bRefused;
}

std::string DeletionOutcomeLead(int deleted, int unknown) {
    // Unknown results come first, because the user has to check them. With 2 unknown and 3
    // deleted, the text says that 2 could not be confirmed and then that the other 3 were.
    if (unknown > 0) {
        std::string lead = FormatSjis(kSomeUnknown, unknown);
        if (deleted > 0) lead += FormatSjis(kAlsoDeleted, deleted);
        return lead;
    }
    // This text and the next one announce details, so the caller has to put the reasons after
    // them.
    if (deleted <= 0) return Sjis(kNoneDeleted);
    return FormatSjis(kSomeDeleted, deleted);
}

std::string WithLead(const std::string& lead, const std::string& text) {
    // The parts are joined byte for byte with a blank line between them, so both must already be
    // in the same encoding.
    return lead + "\r\n\r\n" + text;
}
