#include "mailbox/FailureLead.h"

#include <cerrno>
#include <string_view>

#include "fw/Text.h"
#include "net/ServerAddress.h"

namespace {

const char kNotConnected[] = "サーバーに接続できませんでした。";
const char kLoginRefused[] = "ログインできませんでした。ユーザーIDとパスワードを確認してください。";
const char kConnectionLost[] = "接続が切れました。";
const char kServerRefused[] = "サーバーがエラーを返しました。";
const char kListingFailed[] =
    "メールの一覧を取得できませんでした。サーバーのメールは変わっていません。";
const char kListKept[] = "一覧は更新前のままです。";
const char kListingPart[] = "一覧は途中まで (%d/%d 通) です。";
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

// A name longer than this is left out of the sentence (the field shows it).
constexpr size_t kMaxNameShown = 80;

// Whether the operation text of a failure ends with the step named.
bool EndsWithStep(std::string_view operation, std::string_view step) {
    if (operation.size() < step.size() ||
        operation.substr(operation.size() - step.size()) != step) {
        return false;
    }
    if (operation.size() == step.size()) return true;
    const char before = operation[operation.size() - step.size() - 1];
    return before == ' ' || before == '\n';
}

// What the server's response code says (RFC 2449, RFC 3206), or nothing.
std::string ByResponseCode(const CPop3::Progress& progress) {
    const std::string& code = progress.m_strCode;
    if (code == "IN-USE") return kInUse;
    if (code == "LOGIN-DELAY") return kLoginDelay;
    if (code == "SYS/TEMP") return kSysTemp;
    if (code == "SYS/PERM") return kSysPerm;
    if (code == "AUTH") return std::string(kAuth) + (progress.m_bSecure ? kAuthSecure : kAuthPlain);
    return {};
}

// What went wrong, for a failure before the conversation got its work done.
std::string WhatHappened(const CPop3::Progress& progress) {
    if (!progress.m_bGreeted && !progress.m_bBroken && !progress.m_bRefused) return kNotConnected;
    if (progress.m_bBroken) return kBrokenAnswer;
    if (progress.m_bRefused) {
        if (std::string lead = ByResponseCode(progress); !lead.empty()) return lead;
    }
    if (!progress.m_bGreeted) return kNotConnected;
    if (!progress.m_bLoggedIn && progress.m_bRefused) return kLoginRefused;
    return progress.m_bRefused ? kServerRefused : kConnectionLost;
}

}  // namespace

std::string ListingFailureLead(const CPop3::Progress& progress, bool refreshing, int listed,
                               int count, const CFailureCause& cause) {
    // A cause the user can act on comes first; a time-out after the login
    // still leaves the mailbox as it was.
    std::string lead = CauseLead(cause);
    if (!lead.empty()) {
        if (progress.m_bLoggedIn) lead += Sjis(kListingFailed);
    } else if (progress.m_bLoggedIn && !progress.m_bBroken && progress.m_strCode.empty()) {
        lead = Sjis(kListingFailed);
    } else {
        lead = Sjis(WhatHappened(progress));
    }
    if (refreshing) return lead + Sjis(kListKept);
    if (listed > 0 && listed >= count) return Sjis(kListingWhole);
    if (listed > 0) return lead + FormatSjis(kListingPart, listed, count);
    return lead;
}

std::string DeletionFailureLead(const CPop3::Progress& progress, const CFailureCause& cause) {
    std::string lead = CauseLead(cause);
    if (lead.empty()) lead = Sjis(WhatHappened(progress));
    return lead + Sjis(std::string(kNothingDeleted) + kMarksKept);
}

CFailureCause CauseOf(const CBlockingSocketException& e, const std::string& serverSetting,
                      int timeout) {
    CFailureCause cause;
    const std::string_view operation = e.m_strOperation;
    CServerAddress address;
    const bool parsed = ParseServerAddress(serverSetting, address);
    if (EndsWithStep(operation, "GetHostByName")) {
        cause.m_kind = CFailureCause::Kind::NameNotFound;
        if (parsed) cause.m_strHost = address.m_strHost;
    } else if (EndsWithStep(operation, "Connect") && e.m_nSocketError == ECONNREFUSED) {
        cause.m_kind = CFailureCause::Kind::ConnectionRefused;
        cause.m_nPort = parsed ? address.m_nPort : 0;
    } else if (operation.find("timeout") != std::string_view::npos ||
               e.m_nSocketError == ETIMEDOUT) {
        cause.m_kind = CFailureCause::Kind::TimedOut;
        cause.m_nSeconds = timeout;
    }
    return cause;
}

std::string CauseLead(const CFailureCause& cause) {
    switch (cause.m_kind) {
        case CFailureCause::Kind::NameNotFound:
            if (cause.m_strHost.empty() || cause.m_strHost.size() > kMaxNameShown) {
                return Sjis(kNameNotFoundNoName);
            }
            return FormatSjis(kNameNotFound, cause.m_strHost.c_str());
        case CFailureCause::Kind::ConnectionRefused:
            return FormatSjis(kConnectionRefused, cause.m_nPort);
        case CFailureCause::Kind::TimedOut:
            return cause.m_nSeconds > 0 ? FormatSjis(kTimedOut, cause.m_nSeconds)
                                        : Sjis(kTimedOutNoTime);
        case CFailureCause::Kind::Other:
            break;
    }
    return {};
}

bool LoginWasRefused(const CPop3::Progress& progress) {
    return progress.m_bGreeted && !progress.m_bLoggedIn && progress.m_bRefused;
}

std::string DeletionOutcomeLead(int deleted, int unknown) {
    if (unknown > 0) {
        std::string lead = FormatSjis(kSomeUnknown, unknown);
        if (deleted > 0) lead += FormatSjis(kAlsoDeleted, deleted);
        return lead;
    }
    if (deleted <= 0) return Sjis(kNoneDeleted);
    return FormatSjis(kSomeDeleted, deleted);
}

std::string WithLead(const std::string& lead, const std::string& text) {
    return lead + "\r\n\r\n" + text;
}
