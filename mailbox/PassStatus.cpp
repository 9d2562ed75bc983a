/*
 * Builds the status texts by filling counts into fixed CP932 sentences and joining them with a
 * Japanese full stop. The sentences are stored without a final stop, so that one can stand alone
 * or have another put after it.
 */
#include "mailbox/PassStatus.h"

#include "fw/Text.h"

namespace {

const char kListed[] = "%d 通のメールの一覧を取得しました";
const char kNoMail[] = "メールはありません";
const char kRefreshed[] = "一覧を更新しました (%d 通)";
// Begins with its own full stop because it is appended directly to kRefreshed.
const char kMarksDropped[] =
    "。%d 通の削除マークを外しました (同じメールがサーバーに見つからないか、見分けられないため)";
const char kListingFailed[] = "メールの一覧を取得できませんでした";
const char kRefreshFailed[] = "一覧を更新できませんでした。一覧は更新前のままです";
const char kDeleted[] = "%d 通のメールを削除しました";
const char kNoneDeleted[] = "メールは削除されませんでした";
const char kKept[] = "%d 通は削除せずに残しました";
const char kUnknown[] = "%d 通は削除されたかどうか確かめられませんでした (未確認)";
const char kElsewhere[] = "%d 通は他で削除されていました";
const char kArrivals[] = "新しいメールが%d個届いています (一覧には、メールをチェックすると出ます)";
const char kSentenceEnd[] = "。";
const char kDeletionFailed[] = "メールを削除できませんでした。サーバーのメールは変わっていません";

}  // namespace

std::string ListedStatus(int records) {
    return records > 0 ? FormatSjis(kListed, records) : Sjis(kNoMail);
}

std::string RefreshedStatus(int records, int marksDropped) {
    std::string text = FormatSjis(kRefreshed, records);
    if (marksDropped > 0) text += FormatSjis(kMarksDropped, marksDropped);
    return text;
}

std::string ListingFailedStatus(bool refreshing) {
    return Sjis(refreshing ? kRefreshFailed : kListingFailed);
}

// With 3 deleted and 1 kept the text has two sentences; with 0 deleted and 2 unknown it starts at
// the unknown count, as the result is then open.
std::string DeletedStatus(const CDeletionCount& count, int arrivals) {
    std::string text;
    // The stop goes in front of a sentence when text already holds one, so the result does not end
    // in a stop.
    auto add = [&text](const std::string& sentence) {
        if (!text.empty()) text += Sjis(kSentenceEnd);
        text += sentence;
    };
    // Nothing deleted is said only when it is known.
    if (count.deleted > 0) {
        add(FormatSjis(kDeleted, count.deleted));
    } else if (count.unknown == 0) {
        add(Sjis(kNoneDeleted));
    }
    if (count.kept > 0) add(FormatSjis(kKept, count.kept));
    if (count.unknown > 0) add(FormatSjis(kUnknown, count.unknown));
    if (count.elsewhere > 0) add(FormatSjis(kElsewhere, count.elsewhere));
    if (arrivals > 0) add(FormatSjis(kArrivals, arrivals));
    return text;
}

std::string DeletionFailedStatus() { return Sjis(kDeletionFailed); }

// status should come without a final stop, since one is put between it and the note.
std::string WithNote(const std::string& status, const std::string& note) {
    if (note.empty()) return status;
    return status + Sjis(kSentenceEnd) + note;
}
