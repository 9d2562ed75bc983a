#include "mailbox/DeletionPass.h"

#include "fw/Text.h"
#include "mailbox/Conversation.h"
#include "mailbox/MessageCommands.h"
#include "mailbox/MessageComparison.h"
#include "mailbox/TableAlignment.h"
#include "net/BlockingSocketException.h"

namespace {

const char kStatusDeleting[] = "メールを削除中です (残り%d個)";
const char kStatusVerifying[] = "削除されたかどうか確かめています";
const char kSpoolSmaller[] =
    "メールスプールが以前より小さくなっています\r\n"
    "一旦、切断して最初からやり直してください";
const char kCannotDelete[] = " %d番のメールが削除できません\r\n";
const char kDeletedElsewhere[] = " %d番のメールはサーバーにもうありません (他で削除されました)\r\n";
const char kAmbiguous[] =
    " %d番のメールはサーバー上で見分けられません (同じIDのメールが複数あります)\r\n";
const char kNotIdentifiable[] =
    " %d番のメールは同じヘッダーの別のメールと区別できないため削除しませんでした\r\n";
const char kSpoolChanged[] =
    "\r\nスプールの状態が変化した可能性があります\r\n"
    "残りのメールを削除するには、一旦切断して最初からやり直してください";
const char kNotDeletedByServer[] = " %d番のメールをサーバーが削除しませんでした\r\n";
const char kQuitUnknown[] =
    "QUITへの応答が得られなかったため、削除されたかどうか分かりません\r\n (%s)\r\n";
const char kVerifyFailed[] = "削除の結果を確かめられませんでした\r\n (%s)\r\n";
const char kListAgain[] =
    "メールをチェックし直して、サーバーに残っているメールを確かめてください\r\n";

std::string ErrorText(const CBlockingSocketException& e) {
    char text[1024];
    e.GetErrorMessage(text, sizeof text);
    return text;
}

// Box paragraphs are separated by one empty line.
void AddParagraph(std::string& box, const std::string& paragraph) {
    if (paragraph.empty()) return;
    if (!box.empty()) box += box.ends_with("\r\n") ? "\r\n" : "\r\n\r\n";
    box += paragraph;
}

std::vector<std::string> RecordIds(const CMailTable& table) {
    std::vector<std::string> ids;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        const CMailHeader* record = table.GetAt(i);
        ids.push_back(record ? record->m_strUniqueId : std::string());
    }
    return ids;
}

}  // namespace

CDeletionPass::Result CDeletionPass::Run(const CMailTable& table) {
    Result result;
    result.fate.assign(table.GetRecordCount(), kKeep);
    const CCapabilities capabilities = OpenConversation(m_pop3, m_settings, m_ui);
    int count = 0;
    long octets = 0;
    m_pop3.Stat(&count, &octets);
    CUniqueIds ids;
    const bool haveIds = FetchUniqueIds(m_pop3, &ids);
    const CDeletionPlan plan = PlanDeletion(table, haveIds ? &ids : nullptr, count);
    const int window = PipelineWindow(capabilities);
    const Decided decided =
        window > 1 ? CheckPipelined(table, plan, window) : CheckOneByOne(table, plan);

    // From here on the server may carry the deletions out: the pass goes on
    // to learn whether it did, and a cancel no longer stops it.
    m_pop3.SetCancelFlag(nullptr);
    std::string quitError;
    try {
        m_pop3.Quit();
    } catch (const CBlockingSocketException& e) {
        // Before any DELE nothing can have changed: an ordinary failure.
        if (decided.deleNumbers.empty()) throw;
        quitError = ErrorText(e);
    }

    if (plan.spoolSmaller) result.failure = Sjis(kSpoolSmaller);
    if (!decided.lines.empty()) {
        AddParagraph(result.failure, decided.lines + (decided.retry ? Sjis(kSpoolChanged) : ""));
    }

    if (decided.deleNumbers.empty()) {
        // Nothing deleted: this conversation's ids are the server's.
        if (haveIds) Align(table, ids, result);
        return result;
    }
    const bool quitAnswered = quitError.empty();
    const int sent = static_cast<int>(decided.deleIndexes.size());
    if (!quitAnswered) AddParagraph(result.failure, FormatSjis(kQuitUnknown, quitError.c_str()));
    if (!haveIds) {
        if (quitAnswered) {
            for (int index : decided.deleIndexes) result.fate[index] = kDrop;
            result.deleted = sent;
        } else {
            result.unknown = sent;
            AddParagraph(result.failure, Sjis(kListAgain));
        }
        return result;
    }
    CUniqueIds after;
    std::string verifyError;
    if (Verify(&after, &verifyError)) {
        Settle(table, decided, after, quitAnswered, result);
        return result;
    }
    if (quitAnswered) {
        // The server said it deleted them; that is all there is to go by.
        for (int index : decided.deleIndexes) result.fate[index] = kDrop;
        result.deleted = sent;
    } else {
        result.unknown = sent;
    }
    AddParagraph(result.failure, FormatSjis(kVerifyFailed, verifyError.c_str()) + Sjis(kListAgain));
    return result;
}

CDeletionPass::Decided CDeletionPass::CheckPipelined(const CMailTable& table,
                                                     const CDeletionPlan& plan, int window) {
    const std::vector<int> numbers = plan.Numbers();
    const int total = static_cast<int>(numbers.size());
    if (total > 0) ShowRemaining(total, total);
    auto fetched = FetchHeaders(m_pop3, numbers, window, [&](size_t index) {
        if (index + 1 < numbers.size()) ShowRemaining(total - static_cast<int>(index) - 1, total);
    });
    size_t next = 0;
    Decided decided = Decide(
        table, plan, [&](int) { return std::move(fetched[next++]); }, [](int) {});
    DeleteMessages(m_pop3, decided.deleNumbers, window);
    return decided;
}

CDeletionPass::Decided CDeletionPass::CheckOneByOne(const CMailTable& table,
                                                    const CDeletionPlan& plan) {
    const int total = static_cast<int>(plan.Numbers().size());
    int remaining = total;
    return Decide(
        table, plan,
        [&](int number) {
            ShowRemaining(remaining--, total);
            return std::move(FetchHeaders(m_pop3, {number}, 1).front());
        },
        [&](int number) { DeleteMessages(m_pop3, {number}, 1); });
}

void CDeletionPass::ShowRemaining(int remaining, int total) {
    m_ui.SetStatusText(FormatSjis(kStatusDeleting, remaining));
    m_ui.SetProgress(total - remaining, total);
}

CDeletionPass::Decided CDeletionPass::Decide(const CMailTable& table, const CDeletionPlan& plan,
                                             const FetchNext& fetch, const DeleteNow& dele) {
    using Skip = CPlannedRecord::Skip;
    Decided decided;
    for (const CPlannedRecord& planned : plan.records) {
        const int shown = planned.index + 1;  // the row number the list showed
        switch (planned.skip) {
            case Skip::DeletedElsewhere:
                decided.lines += FormatSjis(kDeletedElsewhere, shown);
                continue;
            case Skip::Ambiguous:
                decided.lines += FormatSjis(kAmbiguous, shown);
                decided.retry = true;
                continue;
            case Skip::NotIdentifiable:
                decided.lines += FormatSjis(kNotIdentifiable, shown);
                decided.retry = true;
                continue;
            case Skip::SpoolSmaller:
                continue;
            case Skip::None:
                break;
        }
        const CMailHeader& listed = *table.GetAt(planned.index);
        const std::unique_ptr<CMailHeader> fetched = fetch(planned.number);
        switch (CompareWithListed(listed, *fetched, planned.byId, table.GetBodyLines())) {
            case CComparison::Same:
                dele(planned.number);
                decided.deleIndexes.push_back(planned.index);
                decided.deleNumbers.push_back(planned.number);
                break;
            case CComparison::Changed:
                decided.lines += FormatSjis(kCannotDelete, shown);
                decided.retry = true;
                break;
            case CComparison::NotIdentifiable:
                decided.lines += FormatSjis(kNotIdentifiable, shown);
                decided.retry = true;
                break;
        }
    }
    return decided;
}

bool CDeletionPass::Verify(CUniqueIds* after, std::string* error) {
    bool known = false;
    try {
        OpenConversation(m_pop3, m_settings, m_ui);
        m_ui.SetStatusText(Sjis(kStatusVerifying));
        known = FetchUniqueIds(m_pop3, after);
    } catch (const CBlockingSocketException& e) {
        *error = ErrorText(e);
        return false;
    }
    if (!known) *error = Sjis("サーバーがUIDLに応じませんでした");
    try {
        m_pop3.Quit();
    } catch (const CBlockingSocketException&) {
        // This conversation changed nothing; the ids are what counts.
    }
    return known;
}

void CDeletionPass::Settle(const CMailTable& table, const Decided& decided, const CUniqueIds& after,
                           bool quitAnswered, Result& result) {
    std::string lines;
    bool unknown = false;
    for (int index : decided.deleIndexes) {
        const std::string& id = table.GetAt(index)->m_strUniqueId;
        if (id.empty()) {
            // Deleted by number: only the server's answer to QUIT tells.
            if (quitAnswered) {
                result.fate[index] = kDrop;
                ++result.deleted;
            } else {
                unknown = true;
                ++result.unknown;
            }
        } else if (after.Find(id).found == CUniqueIds::Found::Absent) {
            result.fate[index] = kDrop;
            ++result.deleted;
        } else {
            lines += FormatSjis(kNotDeletedByServer, index + 1);
        }
    }
    AddParagraph(result.failure, lines);
    if (unknown) AddParagraph(result.failure, Sjis(kListAgain));
    Align(table, after, result);
}

void CDeletionPass::Align(const CMailTable& table, const CUniqueIds& server, Result& result) {
    const std::optional<CTableAlignment> alignment = AlignWithServer(RecordIds(table), server);
    if (!alignment) return;
    result.fate = alignment->numbers;
    result.renumbered = true;
    result.arrivals = alignment->arrivals;
}
