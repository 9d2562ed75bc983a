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

// What went wrong, for a failure before the conversation got its work done.
const char* WhatHappened(const CPop3::Progress& progress) {
    if (!progress.m_bGreeted) return kNotConnected;
    if (!progress.m_bLoggedIn && progress.m_bRefused) return kLoginRefused;
    return progress.m_bRefused ? kServerRefused : kConnectionLost;
}

}  // namespace

std::string ListingFailureLead(const CPop3::Progress& progress, bool refreshing) {
    std::string lead = progress.m_bLoggedIn ? kListingFailed : WhatHappened(progress);
    if (refreshing) lead += kListKept;
    return Sjis(lead);
}

std::string DeletionFailureLead(const CPop3::Progress& progress) {
    return Sjis(std::string(WhatHappened(progress)) + kNothingDeleted + kMarksKept);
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

std::string ListingFailureLead(const CPop3::Progress& progress, bool refreshing,
                               const CFailureCause& cause) {
    const std::string sentence = CauseLead(cause);
    if (sentence.empty()) return ListingFailureLead(progress, refreshing);
    // A time-out after the login still leaves the mailbox as it was.
    std::string lead = sentence;
    if (progress.m_bLoggedIn) lead += Sjis(kListingFailed);
    if (refreshing) lead += Sjis(kListKept);
    return lead;
}

std::string DeletionFailureLead(const CPop3::Progress& progress, const CFailureCause& cause) {
    const std::string sentence = CauseLead(cause);
    if (sentence.empty()) return DeletionFailureLead(progress);
    return sentence + Sjis(std::string(kNothingDeleted) + kMarksKept);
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
