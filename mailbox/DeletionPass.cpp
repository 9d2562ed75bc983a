#include "mailbox/DeletionPass.h"

#include <list>

#include "fw/Text.h"
#include "mailbox/Conversation.h"

namespace {

const char kStatusDeleting[] = "メールを削除中です (残り%d個)";
const char kSpoolSmaller[] =
    "メールスプールが以前より小さくなっています\r\n"
    "一旦、切断して最初からやり直してください";
const char kCannotDelete[] = " %d番のメールが削除できません\r\n";
const char kSpoolChanged[] =
    "\r\nスプールの状態が変化した可能性があります\r\n"
    "残りのメールを削除するには、一旦切断して最初からやり直してください";

}  // namespace

int CountMarked(const CMailTable& table) {
    int marked = 0;
    for (int i = 0; i < table.GetSize(); ++i) {
        if (const CMailHeader* record = table.GetAt(i); record && record->m_bDelete) ++marked;
    }
    return marked;
}

CDeletionPass::Result CDeletionPass::Run(const CMailTable& table) {
    Result result;
    OpenConversation(m_pop3, m_settings, m_ui);
    int count = 0;
    long octets = 0;
    m_pop3.Stat(&count, &octets);
    if (count < table.GetSize() || count < 1) {
        result.failure = Sjis(kSpoolSmaller);
    } else {
        DeleteMatchingMarked(table, result);
    }
    m_pop3.Quit();
    return result;
}

void CDeletionPass::DeleteMatchingMarked(const CMailTable& table, Result& result) {
    int remaining = CountMarked(table);
    for (int k = table.GetSize(); k >= 1; --k) {
        const CMailHeader* record = table.GetAt(k - 1);
        if (!record || !record->m_bDelete) continue;
        m_ui.SetStatusText(FormatSjis(kStatusDeleting, remaining));
        --remaining;
        if (StillSameMail(k, *record)) {
            m_pop3.Delete(k);
            result.deleted.push_back(k - 1);
        } else {
            result.failure += FormatSjis(kCannotDelete, k);
        }
    }
    if (!result.failure.empty()) result.failure += Sjis(kSpoolChanged);
}

bool CDeletionPass::StillSameMail(int number, const CMailHeader& record) {
    long size = 0;
    m_pop3.List(number, &size);
    std::list<std::string> headerLines;
    std::string body;
    int lineCount = 1;
    m_pop3.Top(number, &headerLines, &lineCount, &body);
    CMailHeader fetched(number, static_cast<int32_t>(size), headerLines, body);
    return record.IsSameMail(&fetched);
}
