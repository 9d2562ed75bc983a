/*
 * Opens a conversation, finds the listed message's current number, retrieves it and compares what
 * came with the listed record. The bytes flow from RetrieveMessages through a wrapper that reports
 * progress and on to the caller's receiver. They are therefore delivered before the comparison can
 * be made, and the receiver must hold its result as provisional until Run returns.
 */
#include "mailbox/MessageFetch.h"

#include "fw/Text.h"
#include "mailbox/Conversation.h"
#include "mailbox/DeletionCopies.h"
#include "mailbox/DeletionSummary.h"
#include "mailbox/MessageComparison.h"

namespace {

const char kStatusFetching[] = "メールを受信しています (%s / %s)";

// Passes the data on, and shows how much of it has come.
class CShownData : public IRetrievedData {
public:
    // The counts start at zero and Begin does not reset them, so one object serves a single
    // message, as in Run.
    CShownData(IRetrievedData& data, IUiServices& ui) : m_data(data), m_ui(ui) {}
    void Begin(int number, long size) override {
        m_nSize = size > 0 ? static_cast<uint64_t>(size) : 0;
        m_strSize = Sjis(OctetsText(static_cast<int64_t>(m_nSize)));
        m_data.Begin(number, size);
        Show();
    }
    void Data(std::string_view bytes) override {
        m_nDone += bytes.size();
        m_data.Data(bytes);
        // Refreshes after at least 262144 further bytes rather than at every piece.
        if (m_nDone - m_nShown >= kShowEvery) Show();
    }
    void End() override {
        m_data.End();
        // Shows the remainder that stayed below the refresh step.
        Show();
    }

private:
    static constexpr uint64_t kShowEvery = 256 * 1024;

    void Show() {
        m_nShown = m_nDone;
        m_ui.SetStatusText(FormatSjis(kStatusFetching,
                                      Sjis(OctetsText(static_cast<int64_t>(m_nDone))).c_str(),
                                      m_strSize.c_str()));
        const auto [done, total] = ProgressSteps(m_nDone, m_nSize);
        m_ui.SetProgress(done, total);
    }

    IRetrievedData& m_data;
    IUiServices& m_ui;
    uint64_t m_nSize = 0;
    uint64_t m_nDone = 0;
    uint64_t m_nShown = 0;
    std::string m_strSize;
};

}  // namespace

// UIDL is asked for only when the record has an id. An id the server no longer lists settles the
// matter with 0; an id found more than once, or no answer to UIDL, falls back to index + 1, so
// index 4 gives number 5 if count is at least 5.
int CMessageFetch::Locate(const CMailHeader& listed, int index, int count) {
    CUniqueIds ids;
    if (!listed.m_strUniqueId.empty() && FetchUniqueIds(m_pop3, count, &ids)) {
        const CUniqueIds::Lookup lookup = ids.Find(listed.m_strUniqueId);
        if (lookup.found == CUniqueIds::Found::Once) return lookup.number;
        if (lookup.found == CUniqueIds::Found::Absent) return 0;
    }
    // Without a usable id: at its listed number, where the content decides.
    return index + 1 <= count ? index + 1 : 0;
}

CMessageFetch::Outcome CMessageFetch::Run(const CMailHeader& listed, int index,
                                          IRetrievedData& data) {
    // A refusal from an earlier Run must not outlast it.
    m_strRefusal.clear();
    OpenConversation(m_pop3, m_settings, m_ui);
    int count = 0;
    long octets = 0;
    m_pop3.Stat(&count, &octets);
    const int number = Locate(listed, index, count);
    // Stays Gone when no number was found, and also when LIST refuses the number, which leaves
    // both record and refusal empty.
    Outcome outcome = Outcome::Gone;
    if (number > 0) {
        CShownData shown(data, m_ui);
        std::vector<CRetrieved> retrieved =
            RetrieveMessages(m_pop3, {number}, CPipelineWindow::OneAtATime(), shown);
        const CRetrieved& message = retrieved.front();
        if (message.record) {
            outcome = CompareWithListed(listed, *message.record) == CComparison::Same
                          ? Outcome::Fetched
                          : Outcome::Changed;
        } else if (!message.refusal.empty()) {
            outcome = Outcome::Refused;
            m_strRefusal = message.refusal;
        }
    }
    // No QUIT: the server changes nothing, not even a message's read state.
    m_pop3.Abandon();
    return outcome;
}
