#include "mailbox/FailureLead.h"

#include "fw/Text.h"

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
