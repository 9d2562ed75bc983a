/*
 * Fetches a growing number of body lines of one message over a single POP3 conversation, and words
 * the failure when that breaks down. Run opens the conversation, has Locate settle the message
 * number and queue LIST, then calls FetchLines with larger and larger counts. Locate must have
 * returned true before FetchLines is called, since it sets the number and the pipeline used there.
 * LIST is asked once; its answer stays in the CListedMessage and gives later TOPs their size and
 * reply bound.
 */
#include "mailbox/MoreLinesPass.h"

#include <algorithm>
#include <list>

#include "fw/Text.h"
#include "mailbox/Conversation.h"
#include "mailbox/FailureLead.h"
#include "mailbox/MessageComparison.h"
#include "mailbox/UniqueIds.h"

namespace {

const char kStatusFetching[] = "メールの続きを取得しています (%d 行)";
const char kFetchFailed[] = "メールの続きを取得できませんでした。サーバーのメールは変わっていません。";

}  // namespace

bool CListedMessage::Locate(CCommandPipeline& pipeline) {
    m_nNumber = m_listed.m_nNumber;
    CUniqueIds ids;
    bool haveIds = false;
    const int anyCount = 0;
    const bool byId = !m_listed.m_strUniqueId.empty();
    // UIDL goes out with the commands before it where the server pipelines.
    if (byId) pipeline.Add(UidlCommand(m_pop3, &anyCount, &ids, &haveIds));
    // UidlCommand is given pointers to locals of this function, so the queue has to be emptied
    // before they are read and before returning.
    pipeline.Drain();
    if (byId && haveIds) {
        const CUniqueIds::Lookup found = ids.Find(m_listed.m_strUniqueId);
        // An id not found exactly once gives 0, and so false below, instead of falling back to the
        // listed number.
        m_nNumber = found.found == CUniqueIds::Found::Once ? found.number : 0;
    }
    if (m_nNumber < 1) return false;
    // Its answer is read with the first TOP's, which goes out beside it.
    m_bListed = false;
    pipeline.Add({CPop3::ListCommand(m_nNumber),
                  [this] { m_bListed = m_pop3.TryReadListReply(&m_nSize); }});
    m_pPipeline = &pipeline;
    return true;
}

bool CListedMessage::FetchLines(int lines, std::string* body, int* linesCame, int* linesCut) {
    std::list<std::string> headerLines;
    int count = std::max(lines, 1);
    std::string text;
    bool topped = false;
    m_pPipeline->Add({CPop3::TopCommand(m_nNumber, count), [&] {
                          // A reply much longer than the message LIST gave is a
                          // broken answer.
                          topped = m_pop3.TryReadTopReply(&headerLines, &count, &text,
                                                          CPop3::TopReplyBound(m_nSize));
                      }});
    // On the first call this reads LIST's answer too, ahead of TOP's, so m_nSize is set by the
    // time the reader above computes its bound.
    m_pPipeline->Drain();
    if (!m_bListed || !topped) return false;
    const int cut = m_pop3.LinesCutInLastReply();
    const CMailHeader fetched(m_nNumber, static_cast<int32_t>(m_nSize), headerLines, text);
    if (CompareWithListed(m_listed, fetched) != CComparison::Same) return false;
    *body = std::move(text);
    *linesCame = count;
    if (linesCut) *linesCut = cut;
    return true;
}

CMoreLinesPass::Result CMoreLinesPass::Run(const CMailHeader& listed, int shownLines,
                                           const Enough& enough) {
    CCommandPipeline pipeline(m_pop3, CPipelineWindow::OneAtATime());
    CCapabilities capabilities;
    OpenConversation(m_pop3, m_settings, m_ui, pipeline, &capabilities);
    Result result;
    CListedMessage message(m_pop3, listed);
    const bool located = message.Locate(pipeline);
    pipeline.SetWindow(PipelineWindow(capabilities));
    // With 30 lines shown the first TOP asks for 60, with 5 for 40, with 600 for 1000. From 40 the
    // rounds go 80, 160, 320, 640, 1000.
    int lines = std::min(std::max(2 * shownLines, kFirstLines), kMaxLines);
    while (located) {
        m_ui.SetStatusText(FormatSjis(kStatusFetching, lines));
        std::string body;
        int came = 0;
        int cut = 0;
        if (!message.FetchLines(lines, &body, &came, &cut)) {
            // A later round that fails also discards the lines an earlier, smaller TOP brought.
            result = Result();
            break;
        }
        result = {true, std::move(body), lines, cut};
        // Fewer lines than asked for mean that the message has ended. body was moved from just
        // above, so enough has to be given result.body.
        if (came < lines || lines >= kMaxLines || enough(result.body, lines)) break;
        lines = std::min(2 * lines, kMaxLines);
    }
    m_pop3.Quit();
    return result;
}

std::string MoreLinesFailureLead(const CPop3::Progress& progress, const CFailureCause& cause) {
    // A cause the user can act on first; then what the conversation showed
    // (a refused login, a broken answer, a response code).
    if (std::string sentence = CauseLead(cause); !sentence.empty()) {
        return progress.m_bLoggedIn ? sentence + Sjis(kFetchFailed) : sentence;
    }
    if (!progress.m_bLoggedIn || progress.m_bBroken || !progress.m_strCode.empty()) {
        return ListingFailureLead(progress, false);
    }
    return Sjis(kFetchFailed);
}
