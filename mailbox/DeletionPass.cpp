/*
 * Deletes the requested records over POP3 and works out what then becomes of each row of the
 * table. Run opens a conversation, plans by unique id or by number, and has CheckPipelined or
 * CheckOneByOne fetch the messages; both leave the judgement to Decide, which allows DELE only for
 * a message that matches its listed record. After QUIT, RunCheck opens a second conversation when
 * ids are in use, to see what really left. The settling methods then fill the Result, and Align
 * renumbers the table when the ids proved reliable.
 */
#include "mailbox/DeletionPass.h"

#include <algorithm>
#include <chrono>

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
const char kContentDiffers[] =
    " %d番のメールは一覧を取得した時と内容が違うため削除しませんでした\r\n";
const char kIdMoved[] =
    " %d番のメールはサーバー上のIDが変わっていて一覧のメールと確かめられないため"
    "削除しませんでした\r\n";
const char kNotFound[] =
    " %d番のメールはサーバー上で見つかりません (他で削除されたか、サーバーがIDを変えました)\r\n";
const char kSpoolChanged[] =
    "\r\nスプールの状態が変化した可能性があります\r\n"
    "残りのメールを削除するには、一旦切断して最初からやり直してください";
const char kCopyFailed[] = " %d番のメールはコピーを保存できなかったため削除しませんでした (%s)\r\n";
const char kNotDeletedByServer[] = " %d番のメールをサーバーが削除しませんでした\r\n";
const char kQuitUnknown[] =
    "QUITへの応答が得られなかったため、削除されたかどうか分かりません\r\n (%s)\r\n";
const char kQuitRefused[] = "サーバーがQUITにエラーを返しました\r\n (%s)\r\n";
const char kStopped[] = "QUITの後の確認を中止しました\r\n";
const char kVerifyFailed[] = "削除の結果を確かめられませんでした\r\n (%s)\r\n";
const char kIdsDisagree[] =
    "QUITの後のサーバーのIDが削除の時と食い違うため、削除の結果を確かめられませんでした\r\n";
const char kNoUidl[] = "サーバーがUIDLに応じませんでした";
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
    // Text that ends in CRLF has closed its line and needs one more for the empty line; other text
    // needs two.
    if (!box.empty()) box += box.ends_with("\r\n") ? "\r\n" : "\r\n\r\n";
    box += paragraph;
}

std::vector<std::string> RecordIds(const CMailTable& table) {
    std::vector<std::string> ids;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        const CMailHeader* record = table.GetAt(i);
        // A missing record still adds an empty id, so positions in the result stay table indexes.
        ids.push_back(record ? record->m_strUniqueId : std::string());
    }
    return ids;
}

bool Contains(const std::vector<int>& values, int value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The most messages of unknown ids fetched to learn where records whose id
// is absent went: a window's worth pipelined, a few one at a time.
constexpr size_t kLookPipelined = 200;
constexpr size_t kLookOneByOne = 20;
// The most listed messages fetched to prove that a server whose ids are all
// new only renamed them.
constexpr size_t kRenewedPipelined = 20000;
constexpr size_t kRenewedOneByOne = 200;

// A number of a conversation once the messages at gone have left.
int Shifted(int number, const std::vector<int>& gone) {
    // Zero and below are no message numbers but marks, and pass unchanged.
    if (number <= 0) return number;
    int shift = 0;
    // Number 7 with 2, 5 and 9 gone becomes 5: the two lower ones move it down, the higher one
    // does not.
    for (int g : gone) shift += g < number;
    return number - shift;
}

// Every wait of the socket ends within seconds from now, for as long as
// the object lives.
class CDeadline {
public:
    CDeadline(CBlockingSocket& socket, int seconds) : m_socket(socket) {
        // One point in time bounds all waits together, not each wait anew. A timeout of zero or
        // less becomes one second, so the deadline does not start out expired.
        m_socket.SetDeadline(std::chrono::steady_clock::now() +
                             std::chrono::seconds(std::max(seconds, 1)));
    }
    // Runs on exceptions too, so the next conversation on the same socket does not inherit the
    // deadline.
    ~CDeadline() { m_socket.SetDeadline(std::nullopt); }
    CDeadline(const CDeadline&) = delete;
    CDeadline& operator=(const CDeadline&) = delete;

private:
    CBlockingSocket& m_socket;
};

}  // namespace

bool CDeletionPass::LeftMostlyGone(const CMailTable& table, const Decided& decided,
                                   const CUniqueIds& before, const CUniqueIds& after) {
    // What the deletion left on the server should be there still: if most
    // of it is gone by the ids, the ids changed, not the mailbox.
    std::vector<std::string> left;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        if (Contains(decided.deleIndexes, i) || Contains(decided.vanished, i)) continue;
        const std::string& id = table.GetAt(i)->m_strUniqueId;
        // An id that was absent or named several messages before QUIT says nothing about what
        // left, so it does not count.
        if (!id.empty() && before.Find(id).found == CUniqueIds::Found::Once) left.push_back(id);
    }
    return MostlyAbsent(left, after);
}

CDeletionPass::Result CDeletionPass::Run(const CMailTable& table,
                                         const std::vector<int>& request) {
    Result result;
    // Every row starts as kept, so a path that settles nothing drops nothing.
    result.fate.assign(table.GetRecordCount(), kKeep);
    // STAT and UIDL go out with the CAPA after the login where the server
    // pipelines.
    CCommandPipeline opening(m_pop3, CPipelineWindow::OneAtATime());
    CCapabilities capabilities;
    OpenConversation(m_pop3, m_settings, m_ui, opening, &capabilities);
    int count = 0;
    long octets = 0;
    // The handlers write through references when the replies are read, so count, ids and haveIds
    // mean nothing before Drain.
    opening.Add({"STAT\r\n", [&] { m_pop3.ReadStatReply(&count, &octets); }});
    CUniqueIds ids;
    bool haveIds = false;
    opening.Add(UidlCommand(m_pop3, &count, &ids, &haveIds, &result.note));
    opening.Drain();
    const CPipelineWindow window = PipelineWindow(capabilities);
    CIdTrust trust = AssessIds(RecordIds(table), haveIds ? &ids : nullptr);
    if (trust == CIdTrust::Renewed) {
        // All ids are new. If the messages still stand at their listed places, the ids are set
        // aside and the deletion goes by number; otherwise the ids stay in use, but as doubtful
        // ones they never lead to Align.
        trust = MailboxAsListed(table, count, window) ? CIdTrust::Unused : CIdTrust::Doubtful;
    }
    const bool idsInUse = trust != CIdTrust::Unused;
    const CDeletionPlan plan = PlanDeletion(table, request, idsInUse ? &ids : nullptr, count);
    // The copies outlive the pass; what they report goes to it only meanwhile.
    struct ProgressHook {
        // The progress callback captures this pass, while the copies live on with the caller. The
        // destructor takes it out on every way out, exceptions included.
        CDeletionCopies* copies;
        ~ProgressHook() {
            if (copies) copies->OnProgress({});
        }
    } progressHook{m_pCopies};
    if (m_pCopies) {
        m_pCopies->OnProgress([this](uint64_t bytes) { ShowCopied(bytes); });
        for (const CPlannedRecord& planned : plan.records) {
            if (planned.skip != CPlannedRecord::Skip::None) continue;
            // Expected bytes for the bar: records the plan skips are not retrieved, and a negative
            // size counts as 0.
            m_nCopyBytes += static_cast<uint64_t>(std::max(table.GetAt(planned.index)->m_nSize, 0));
        }
    }
    CWhereabouts where(table, idsInUse ? ids : CUniqueIds(),
                       idsInUse ? (window.Pipelines() ? kLookPipelined : kLookOneByOne) : 0);
    const Decided decided = window.Pipelines() ? CheckPipelined(table, plan, where, window)
                                       : CheckOneByOne(table, plan, where);
    // Loses only the right to renumber the table. idsInUse was fixed before, so the check after
    // QUIT still takes place.
    if (decided.contradicted && trust == CIdTrust::Believed) trust = CIdTrust::Doubtful;

    const bool deleSent = !decided.deleNumbers.empty();
    // Without a DELE a failing QUIT throws out of Run; past this line such a pass has had its
    // answer.
    const QuitEnd quit = SendQuit(deleSent);

    if (plan.spoolSmaller) result.failure = Sjis(kSpoolSmaller);
    if (!decided.lines.empty()) {
        AddParagraph(result.failure, decided.lines + (decided.retry ? Sjis(kSpoolChanged) : ""));
    }
    if (quit.kind == QuitEnd::Refused) {
        AddParagraph(result.failure, FormatSjis(kQuitRefused, quit.text.c_str()));
    }

    if (!deleSent) {
        // Nothing deleted, QUIT answered: the server's mailbox is this
        // conversation's, without the messages it said were gone.
        for (int index : decided.vanished) result.fate[index] = kDrop;
        // Positions come from this conversation's UIDL, moved down for the messages found gone. A
        // refused RETR leaves it open whether its message is there, so that record is placed as
        // unknown.
        if (trust == CIdTrust::Believed) {
            std::vector<int> whereNow;
            for (int i = 0; i < table.GetRecordCount(); ++i) {
                whereNow.push_back(Contains(decided.vanished, i) ? CWhereabouts::kGone
                                   : Contains(decided.refused, i)
                                       ? CWhereabouts::kUnknown
                                       : Shifted(where.NumberOf(i), decided.vanishedNumbers));
            }
            // With 10 messages listed and 2 of them gone, the table is aligned to 8.
            Align(whereNow, ids.MessageCount() - static_cast<int>(decided.vanished.size()),
                  result);
        }
        return result;
    }
    // Without usable ids a second look could not recognize a message, so the answer to QUIT alone
    // decides.
    if (!idsInUse) {
        SettleByQuit(decided, quit, result);
        return result;
    }
    // A lost or refused QUIT is still checked, since the ids can show what the server did; a user
    // who stopped at QUIT gets no second conversation.
    const CheckEnd check = quit.kind == QuitEnd::Stopped ? CheckEnd::Ended(CheckEnd::Stopped)
                                                         : RunCheck(table, decided);
    bool settled = false;
    std::string reason;
    switch (check.kind) {
        case CheckEnd::Stopped:
            // When the user stopped at QUIT itself, LeaveUnconfirmed adds this same paragraph, so
            // it is left out here to appear once.
            if (quit.kind != QuitEnd::Stopped) reason = Sjis(kStopped);
            break;
        case CheckEnd::Failed:
            reason = FormatSjis(kVerifyFailed, check.text.c_str());
            break;
        case CheckEnd::Done:
            // The second UIDL is believed only if no deleted id turned up on another message and
            // most of what should remain is still there.
            settled = !check.contradicted && !LeftMostlyGone(table, decided, ids, check.ids);
            if (!settled) reason = Sjis(kIdsDisagree);
            break;
    }
    if (!settled) {
        AddParagraph(result.failure, reason);
        LeaveUnconfirmed(decided, quit, result);
        return result;
    }
    SettleByCheck(table, decided, quit, ids, check, trust == CIdTrust::Believed, result);
    return result;
}

// Tests whether the listed messages stand where the table had them, record i at number i + 1, by
// fetching their headers. False also covers the cases where this cannot be shown.
bool CDeletionPass::MailboxAsListed(const CMailTable& table, int count, CPipelineWindow window) {
    std::vector<int> numbers;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        if (table.GetAt(i)->m_strUniqueId.empty()) continue;
        // The record at index 4 needs message 5; a mailbox of 4 cannot be as listed.
        if (i + 1 > count) return false;
        numbers.push_back(i + 1);
    }
    const size_t bound = window.Pipelines() ? kRenewedPipelined : kRenewedOneByOne;
    // A single message is not accepted as proof, and past the bound nothing is fetched; both leave
    // the ids doubtful.
    if (numbers.size() < 2 || numbers.size() > bound) return false;
    const auto fetched = FetchHeaders(m_pop3, numbers, window);
    return SameAtTheirPlaces(table, [&](int number) -> const CMailHeader* {
        // numbers was filled in ascending order, which the binary search needs. A number that was
        // not fetched yields null.
        const auto at = std::lower_bound(numbers.begin(), numbers.end(), number);
        return at != numbers.end() && *at == number ? fetched[at - numbers.begin()].get()
                                                    : nullptr;
    });
}

// Fetches everything first, then decides, and sends the DELEs in one run at the end, so no message
// is marked before all have been compared.
CDeletionPass::Decided CDeletionPass::CheckPipelined(const CMailTable& table,
                                                     const CDeletionPlan& plan,
                                                     CWhereabouts& where,
                                                     CPipelineWindow window) {
    // The planned messages, then those that may be where a record whose id
    // is gone went: all in one pipelined run (with copies, the planned ones
    // whole, and the others in a run of their own).
    std::vector<int> numbers = plan.Numbers();
    const size_t planned = numbers.size();
    // RETR writes a copy, so messages that are merely looked at must not join the planned ones
    // when copies are made.
    if (!m_pCopies) numbers.insert(numbers.end(), where.Numbers().begin(), where.Numbers().end());
    const int total = static_cast<int>(numbers.size());
    if (total > 0) ShowRemaining(total, total);
    const auto shown = [&](size_t index) {
        // Of 5 messages, index 0 shows 4 remaining and index 3 shows 1; the last one shows
        // nothing, so the count never reads 0.
        if (index + 1 < numbers.size()) ShowRemaining(total - static_cast<int>(index) - 1, total);
    };
    auto fetched =
        m_pCopies ? Retrieve(numbers, window, shown) : FetchHeaders(m_pop3, numbers, window, shown);
    std::vector<std::unique_ptr<CMailHeader>> looked;
    if (m_pCopies) looked = FetchHeaders(m_pop3, where.Numbers(), window);
    // Moves the tail behind the planned messages over. With copies there is no tail, and looked
    // keeps the headers just fetched.
    for (size_t k = planned; k < fetched.size(); ++k) looked.push_back(std::move(fetched[k]));
    where.Compare(table, looked);
    // Decide asks once for each record without a skip, in plan order, and the number it passes is
    // ignored here. The results fit only as long as plan.Numbers() follows that same order.
    size_t next = 0;
    KeepNow keep;
    if (m_pCopies) {
        keep = [this](const CPlannedRecord& record) {
            // Not synced one by one: SyncCopies syncs new/ once for all of them.
            return m_pCopies->Keep(record.index, record.number, false);
        };
    }
    Decided decided = Decide(
        table, plan, where, [&](int) { return std::move(fetched[next++]); }, [](int) {}, keep);
    // Has to stand between Decide and DeleteMessages: if the sync fails it empties deleNumbers,
    // and no DELE goes out.
    if (m_pCopies) SyncCopies(decided);
    DeleteMessages(m_pop3, decided.deleNumbers, window);
    return decided;
}

// Takes each record through fetch, comparison, copy and DELE before the next one is touched. The
// look for moved records comes first, because Decide needs its outcome.
CDeletionPass::Decided CDeletionPass::CheckOneByOne(const CMailTable& table,
                                                    const CDeletionPlan& plan,
                                                    CWhereabouts& where) {
    const CPipelineWindow one = CPipelineWindow::OneAtATime();
    where.Compare(table, FetchHeaders(m_pop3, where.Numbers(), one));
    const int total = static_cast<int>(plan.Numbers().size());
    int remaining = total;
    KeepNow keep;
    if (m_pCopies) {
        keep = [this](const CPlannedRecord& record) {
            // The DELE follows at once, so new/ must be synced with each copy.
            return m_pCopies->Keep(record.index, record.number, true);
        };
    }
    return Decide(
        table, plan, where,
        [&](int number) {
            // Shows the count before the fetch: three records read 3, 2, 1.
            ShowRemaining(remaining--, total);
            return std::move(m_pCopies ? Retrieve({number}, one).front()
                                       : FetchHeaders(m_pop3, {number}, one).front());
        },
        [&](int number) { DeleteMessages(m_pop3, {number}, one); }, keep);
}

std::vector<std::unique_ptr<CMailHeader>> CDeletionPass::Retrieve(
    const std::vector<int>& numbers, CPipelineWindow window,
    const std::function<void(size_t index)>& fetched) {
    std::vector<CRetrieved> retrieved =
        RetrieveMessages(m_pop3, numbers, window, *m_pCopies, fetched);
    std::vector<std::unique_ptr<CMailHeader>> records;
    for (size_t i = 0; i < retrieved.size(); ++i) {
        // Lets Decide tell a refused RETR from a message that is gone, as both can reach it
        // without a record. Entry i of the results belongs to numbers[i].
        if (!retrieved[i].refusal.empty()) m_pCopies->NoteRefusal(numbers[i], retrieved[i].refusal);
        records.push_back(std::move(retrieved[i].record));
    }
    return records;
}

// Makes the delivered copies durable before any DELE. If that fails, every pending deletion is
// withdrawn with a line of its own, while the copies already in new/ stay listed as written.
void CDeletionPass::SyncCopies(Decided& decided) {
    if (decided.deleIndexes.empty()) return;
    const std::string failure = m_pCopies->SyncKept();
    if (failure.empty()) return;
    for (int index : decided.deleIndexes) {
        decided.lines += FormatSjis(kCopyFailed, index + 1, failure.c_str());
    }
    // Both lists are emptied together; Run then sees that no DELE was sent and treats the pass as
    // one that deleted nothing.
    decided.deleIndexes.clear();
    decided.deleNumbers.clear();
}

void CDeletionPass::ShowCopied(uint64_t bytes) {
    const auto [done, total] = ProgressSteps(bytes, m_nCopyBytes);
    m_ui.SetProgress(done, total);
}

void CDeletionPass::ShowRemaining(int remaining, int total) {
    m_ui.SetStatusCount(kStatusDeleting, remaining, 0);
    // While copies are made the bar counts their bytes.
    if (!m_pCopies) m_ui.SetProgress(total - remaining, total);
}

// Judges the planned records one by one. Each ends up in the DELE lists, as vanished, as refused,
// or with just a line of explanation and its row kept. The callbacks hide whether fetching and
// deleting happen now or in a batch; keep is empty when no copies are wanted.
CDeletionPass::Decided CDeletionPass::Decide(const CMailTable& table, const CDeletionPlan& plan,
                                             const CWhereabouts& where, const FetchNext& fetch,
                                             const DeleteNow& dele, const KeepNow& keep) {
    using Skip = CPlannedRecord::Skip;
    Decided decided;
    for (const CPlannedRecord& planned : plan.records) {
        const int shown = planned.index + 1;  // the row number the list showed
        switch (planned.skip) {
            case Skip::IdGone:
                // Never deleted under another id; named as where it went.
                if (where.Renamed(planned.index)) {
                    decided.lines += FormatSjis(kIdMoved, shown);
                    decided.retry = true;
                    // The message was found under another id, so the server's ids do not hold
                    // still and must not renumber the table.
                    decided.contradicted = true;
                } else if (where.NumberOf(planned.index) == CWhereabouts::kGone) {
                    // No retry is asked for: there is nothing left to delete.
                    decided.lines += FormatSjis(kDeletedElsewhere, shown);
                } else {
                    decided.lines += FormatSjis(kNotFound, shown);
                    decided.retry = true;
                }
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
                // No line here, as Run reports the smaller spool once for the whole plan.
                continue;
            case Skip::None:
                break;
        }
        const CMailHeader& listed = *table.GetAt(planned.index);
        const std::unique_ptr<CMailHeader> fetched = fetch(planned.number);
        // Must come before the plain null test below, which would take the refusal for a message
        // that has gone and drop its row.
        if (!fetched && m_pCopies && m_pCopies->Refused(planned.number)) {
            // LIST found the message, RETR was refused: it may have gone
            // meanwhile (RETR refused for that is the server's word too).
            decided.lines +=
                FormatSjis(kCopyFailed, shown, m_pCopies->Failure(planned.number).c_str());
            decided.refused.push_back(planned.index);
            continue;
        }
        if (!fetched) {
            // The server says the message at that number is gone.
            if (planned.byId) {
                // Found by its id, the message is known to be the listed one, so its row may go. A
                // bare number, in the other branch, might belong to a different message, and the
                // row stays.
                decided.lines += FormatSjis(kDeletedElsewhere, shown);
                decided.vanished.push_back(planned.index);
                decided.vanishedNumbers.push_back(planned.number);
            } else {
                decided.lines += FormatSjis(kCannotDelete, shown);
                decided.retry = true;
            }
            continue;
        }
        switch (CompareWithListed(listed, *fetched)) {
            case CComparison::Same:
                if (keep) {
                    // No DELE for a message without its copy on the disk.
                    if (const std::string failure = keep(planned); !failure.empty()) {
                        decided.lines += FormatSjis(kCopyFailed, shown, failure.c_str());
                        // Leaves the switch before dele, so the message gets no DELE and its row
                        // is kept.
                        break;
                    }
                }
                dele(planned.number);
                // Grows in step with deleNumbers: entry k of both is the same message.
                decided.deleIndexes.push_back(planned.index);
                decided.deleNumbers.push_back(planned.number);
                break;
            case CComparison::Changed:
                decided.lines += FormatSjis(kCannotDelete, shown);
                decided.retry = true;
                // A different message under the same id disproves the ids. When planned by number,
                // a mismatch shows only that the mailbox has moved.
                decided.contradicted |= planned.byId;
                break;
            case CComparison::ContentDiffers:
                decided.lines +=
                    FormatSjis(planned.byId ? kContentDiffers : kNotIdentifiable, shown);
                decided.retry = true;
                decided.contradicted |= planned.byId;
                break;
        }
    }
    return decided;
}

// A POP3 server removes marked messages only after QUIT, so once a DELE went out a failure here
// leaves their fate open. It is returned as an outcome for Run to settle instead of being thrown.
CDeletionPass::QuitEnd CDeletionPass::SendQuit(bool deleSent) {
    CDeadline deadline(m_pop3, m_settings.m_nTimeout);
    try {
        m_pop3.Quit();
        return {QuitEnd::Answered, {}};
    } catch (const CCancelledException&) {
        if (!deleSent) throw;
        m_pop3.Abandon();
        return {QuitEnd::Stopped, {}};
    } catch (const CBlockingSocketException& e) {
        // Before any DELE nothing can have changed: an ordinary failure.
        if (!deleSent) throw;
        m_pop3.Abandon();
        // Separates an error answer from the server from no answer at all; the user gets a
        // different text for each.
        return {m_pop3.GetProgress().m_bRefused ? QuitEnd::Refused : QuitEnd::Lost, ErrorText(e)};
    }
}

// Opens a second conversation after QUIT and compares what the ids name now with the records that
// got DELE. Cancellation and socket errors become a CheckEnd, because the deletion is past and Run
// must still report on it.
CDeletionPass::CheckEnd CDeletionPass::RunCheck(const CMailTable& table, const Decided& decided) {
    CDeadline deadline(m_pop3, m_settings.m_nTimeout);
    CheckEnd check;
    // This conversation changes nothing: its QUIT goes out behind its last
    // command, and what becomes of it does not count.
    const CPipelinedCommand quit{"QUIT\r\n", [this] {
                                     try {
                                         // Any failure ends here, so a bad answer to this QUIT
                                         // cannot spoil results already read.
                                         m_pop3.ReadQuitReply();
                                     } catch (...) {
                                         m_pop3.Abandon();
                                     }
                                 }};
    try {
        // UIDL goes out with the CAPA after the login where the server pipelines.
        CCommandPipeline opening(m_pop3, CPipelineWindow::OneAtATime());
        CCapabilities capabilities;
        OpenConversation(m_pop3, m_settings, m_ui, opening, &capabilities);
        m_ui.SetStatusText(Sjis(kStatusVerifying));
        const int anyCount = 0;
        bool haveIds = false;
        opening.Add(UidlCommand(m_pop3, &anyCount, &check.ids, &haveIds));
        opening.Drain();
        if (!haveIds) {
            m_pop3.Abandon();
            return CheckEnd::Ended(CheckEnd::Failed, Sjis(kNoUidl));
        }
        const CPipelineWindow window = PipelineWindow(capabilities);
        // Where the records the deletion left went; those that got DELE are
        // gone when their id is.
        check.where = CWhereabouts(table, check.ids,
                                   window.Pipelines() ? kLookPipelined : kLookOneByOne,
                                   decided.deleIndexes);
        // A message the ids place as still there must be the one deleted.
        std::vector<int> indexes;
        std::vector<int> numbers;
        for (int index : decided.deleIndexes) {
            const std::string& id = table.GetAt(index)->m_strUniqueId;
            // Deleted by number; no id can be looked up, and SettleByCheck goes by the answer to
            // QUIT.
            if (id.empty()) continue;
            const CUniqueIds::Lookup lookup = check.ids.Find(id);
            if (lookup.found == CUniqueIds::Found::Absent) continue;
            if (lookup.found == CUniqueIds::Found::Ambiguous) {
                // A deleted message's id now names several messages, so these ids cannot confirm
                // anything.
                check.contradicted = true;
                continue;
            }
            indexes.push_back(index);
            numbers.push_back(lookup.number);
        }
        // Marks where the two groups meet in numbers. With 2 deleted ids still present and 3
        // messages to look at, fetched 0 and 1 are compared below and 2 to 4 go to looked.
        const size_t kept = numbers.size();
        numbers.insert(numbers.end(), check.where.Numbers().begin(), check.where.Numbers().end());
        auto fetched = FetchHeaders(m_pop3, numbers, window, {}, &quit);
        std::vector<std::unique_ptr<CMailHeader>> looked;
        for (size_t k = kept; k < fetched.size(); ++k) looked.push_back(std::move(fetched[k]));
        check.where.Compare(table, looked);
        for (size_t k = 0; k < indexes.size(); ++k) {
            const CMailHeader& listed = *table.GetAt(indexes[k]);
            // The same message under its id was simply not deleted. A missing or different one
            // means that the id changed hands, which makes Run leave the whole deletion
            // unconfirmed.
            if (fetched[k] && CompareWithListed(listed, *fetched[k]) ==
                                  CComparison::Same) {
                check.kept.push_back(indexes[k]);
            } else {
                check.contradicted = true;
            }
        }
    } catch (const CCancelledException&) {
        m_pop3.Abandon();
        return CheckEnd::Ended(CheckEnd::Stopped);
    } catch (const CBlockingSocketException& e) {
        m_pop3.Abandon();
        return CheckEnd::Ended(CheckEnd::Failed, ErrorText(e));
    }
    return check;
}

// Settles a pass without usable ids: an answered QUIT counts as done for all its DELEs, anything
// else confirms none of them.
void CDeletionPass::SettleByQuit(const Decided& decided, const QuitEnd& quit, Result& result) {
    if (quit.kind != QuitEnd::Answered) {
        LeaveUnconfirmed(decided, quit, result);
        return;
    }
    for (int index : decided.deleIndexes) result.fate[index] = kDrop;
    for (int index : decided.vanished) result.fate[index] = kDrop;
    // Messages that others deleted lose their rows too, but are not counted as deleted by this
    // pass.
    result.deleted = static_cast<int>(decided.deleIndexes.size());
}

void CDeletionPass::LeaveUnconfirmed(const Decided& decided, const QuitEnd& quit,
                                     Result& result) {
    // A refused QUIT has no branch, because Run has already added its text.
    if (quit.kind == QuitEnd::Lost) {
        AddParagraph(result.failure, FormatSjis(kQuitUnknown, quit.text.c_str()));
    } else if (quit.kind == QuitEnd::Stopped) {
        AddParagraph(result.failure, Sjis(kStopped));
    }
    // A message the server said was gone is gone once QUIT was answered.
    if (quit.kind == QuitEnd::Answered) {
        for (int index : decided.vanished) result.fate[index] = kDrop;
    }
    // The rows of these messages stay in the table; they are handed back as open.
    result.unconfirmed = decided.deleIndexes;
    AddParagraph(result.failure, Sjis(kListAgain));
}

// Settles each record by what the second conversation showed. whereNow is corrected along the way,
// so that Align at the end sees the final position of every row.
void CDeletionPass::SettleByCheck(const CMailTable& table, const Decided& decided,
                                  const QuitEnd& quit, const CUniqueIds& before,
                                  const CheckEnd& check, bool believed, Result& result) {
    std::string lines;
    // Where each record is now; an id that named two messages at the
    // deletion places nothing after it.
    std::vector<int> whereNow;
    for (int i = 0; i < table.GetRecordCount(); ++i) {
        const bool twice = before.Find(table.GetAt(i)->m_strUniqueId).found ==
                           CUniqueIds::Found::Ambiguous;
        whereNow.push_back(twice ? CWhereabouts::kUnknown : check.where.NumberOf(i));
    }
    for (int index : decided.deleIndexes) {
        if (table.GetAt(index)->m_strUniqueId.empty()) {
            // Deleted by number: only the server's answer to QUIT tells.
            if (quit.kind == QuitEnd::Answered) {
                result.fate[index] = kDrop;
                ++result.deleted;
                whereNow[index] = CWhereabouts::kGone;
            } else {
                result.unconfirmed.push_back(index);
            }
        } else if (Contains(check.kept, index)) {
            // Its row stays, and whereNow keeps the place the check found.
            lines += FormatSjis(kNotDeletedByServer, index + 1);
        } else {
            // It got DELE and QUIT, and its id is gone: so is the message.
            result.fate[index] = kDrop;
            ++result.deleted;
            whereNow[index] = CWhereabouts::kGone;
        }
    }
    // A message the server said was gone and whose id is there after QUIT:
    // one of the two answers is wrong, and the ids place nothing.
    bool vanishedThere = false;
    for (int index : decided.vanished) {
        const int now = check.where.NumberOf(index);
        // An unknown place is not enough to drop the row; the id has to be gone.
        if (now == CWhereabouts::kGone) result.fate[index] = kDrop;
        vanishedThere |= now > 0;
    }
    AddParagraph(result.failure, lines);
    if (!result.unconfirmed.empty()) {
        // A lost answer is mentioned only if some record depended on it; where the ids settled
        // everything it no longer matters.
        if (quit.kind == QuitEnd::Lost) {
            AddParagraph(result.failure, FormatSjis(kQuitUnknown, quit.text.c_str()));
        }
        AddParagraph(result.failure, Sjis(kListAgain));
    }
    // One open record or one contradiction could shift the numbers of the rows behind it, so the
    // table is then not renumbered.
    if (believed && !vanishedThere && result.unconfirmed.empty()) {
        Align(whereNow, check.ids.MessageCount(), result);
    }
}

// Replaces the keep and drop marks in fate with the numbers of the alignment, and renumbered tells
// the caller so. Callers set fate first, because without an alignment those marks remain the
// result.
void CDeletionPass::Align(const std::vector<int>& whereNow, int serverCount, Result& result) {
    const std::optional<CTableAlignment> alignment = AlignWithServer(whereNow, serverCount);
    if (!alignment) return;
    result.fate = alignment->numbers;
    result.renumbered = true;
    result.arrivals = alignment->arrivals;
}
