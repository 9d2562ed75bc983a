#include "mailbox/DeletionPass.h"

#include "fw/Text.h"
#include "mailbox/Conversation.h"
#include "mailbox/MessageCommands.h"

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

int CountMarked(const CMailTable& table) { return static_cast<int>(MarkedNumbers(table).size()); }

std::vector<int> MarkedNumbers(const CMailTable& table) {
    std::vector<int> numbers;
    for (int i = table.GetStoredCount() - 1; i >= 0; --i) {
        if (const CMailHeader* record = table.GetAt(i); record && record->m_bDelete) {
            numbers.push_back(i + 1);
        }
    }
    return numbers;
}

CDeletionPass::Result CDeletionPass::Run(const CMailTable& table) {
    Result result;
    const CCapabilities capabilities = OpenConversation(m_pop3, m_settings, m_ui);
    int count = 0;
    long octets = 0;
    m_pop3.Stat(&count, &octets);
    if (count < table.GetSize() || count < 1) {
        result.failure = Sjis(kSpoolSmaller);
    } else {
        const std::vector<int> numbers = MarkedNumbers(table);
        m_ui.SetProgress(0, static_cast<int>(numbers.size()));
        const int window = PipelineWindow(capabilities);
        if (window > 1) {
            DeletePipelined(table, numbers, window, result);
        } else {
            DeleteOneByOne(table, numbers, result);
        }
        if (!result.failure.empty()) result.failure += Sjis(kSpoolChanged);
    }
    m_pop3.SetCancelFlag(nullptr);
    m_pop3.Quit();
    return result;
}

void CDeletionPass::DeletePipelined(const CMailTable& table, const std::vector<int>& numbers,
                                    int window, Result& result) {
    const int marked = static_cast<int>(numbers.size());
    if (marked > 0) ShowRemaining(marked, marked);
    const auto fetched = FetchHeaders(m_pop3, numbers, window, [&](size_t index) {
        if (index + 1 < numbers.size()) ShowRemaining(marked - static_cast<int>(index) - 1, marked);
    });
    std::vector<int> matching;
    for (size_t i = 0; i < numbers.size(); ++i) {
        const int k = numbers[i];
        if (!Matches(*table.GetAt(k - 1), *fetched[i], result)) continue;
        matching.push_back(k);
    }
    DeleteMessages(m_pop3, matching, window);
    for (int k : matching) result.deleted.push_back(k - 1);
}

void CDeletionPass::DeleteOneByOne(const CMailTable& table, const std::vector<int>& numbers,
                                   Result& result) {
    int remaining = static_cast<int>(numbers.size());
    for (int k : numbers) {
        ShowRemaining(remaining--, static_cast<int>(numbers.size()));
        const auto fetched = FetchHeaders(m_pop3, {k}, 1);
        if (!Matches(*table.GetAt(k - 1), *fetched.front(), result)) continue;
        DeleteMessages(m_pop3, {k}, 1);
        result.deleted.push_back(k - 1);
    }
}

bool CDeletionPass::Matches(const CMailHeader& record, const CMailHeader& fetched,
                            Result& result) const {
    if (record.IsSameMail(&fetched)) return true;
    result.failure += FormatSjis(kCannotDelete, fetched.m_nNumber);
    return false;
}

void CDeletionPass::ShowRemaining(int remaining, int marked) {
    m_ui.SetStatusText(FormatSjis(kStatusDeleting, remaining));
    m_ui.SetProgress(marked - remaining, marked);
}
