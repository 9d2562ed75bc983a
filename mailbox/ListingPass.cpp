#include "mailbox/ListingPass.h"

#include <algorithm>
#include <memory>

#include "fw/Text.h"
#include "mailbox/Conversation.h"

namespace {

const char kStatusFetching[] = "ヘッダ情報を取得中です (%d/%d)";

}  // namespace

CListingPass::Outcome CListingPass::Run(CMailTable& table) {
    m_ids = CUniqueIds();
    m_strNote.clear();
    m_sizes.clear();
    m_nCount = 0;
    CCommandPipeline pipeline(m_pop3, CPipelineWindow::OneAtATime());
    CCapabilities capabilities;
    OpenConversation(m_pop3, m_settings, m_ui, pipeline, &capabilities);
    // STAT, UIDL and, where the server pipelines, LIST for every size: in
    // one write with the CAPA where it did before the login. One command at
    // a time, UIDL goes out only once STAT has found mail.
    const bool grouped = pipeline.Window().Pipelines();
    bool statRead = false;
    long octets = 0;
    pipeline.Add({"STAT\r\n", [this, &statRead, &octets] {
                      m_pop3.ReadStatReply(&m_nCount, &octets);
                      statRead = true;
                  }});
    bool usableIds = false;
    pipeline.Add(UidlCommand(m_pop3, &m_nCount, &m_ids, &usableIds, &m_strNote));
    if (grouped) {
        pipeline.Add({"LIST\r\n", [this] { m_pop3.ReadScanListing(m_nCount, &m_sizes); }});
    }
    while (!statRead) pipeline.ReadNext();
    if (m_nCount < 1) {
        // What went out with STAT is answered before QUIT.
        pipeline.DropUnsent();
        pipeline.Add(QuitCommand());
        pipeline.Drain();
        return Outcome::NoMail;
    }
    table.SetSize(m_nCount);
    table.SetBodyLines(m_settings.m_nBodyLines);
    m_ui.SetProgress(0, m_nCount);
    pipeline.SetWindow(m_window ? *m_window : PipelineWindow(capabilities));
    // A server that pipelined before the login but not after it gets its
    // TOPs one at a time, the sizes known from LIST.
    pipeline.Run(grouped ? Pipelined(table) : OneByOne(table));
    // Every record has its id: the ids go while the window keeps turning.
    m_ids.Release();
    return Outcome::Listed;
}

CPipelinedCommand CListingPass::QuitCommand() {
    // QUIT is sent behind the last TOP; it goes out with the commands before
    // it, so the listing ends without a round trip of its own.
    return {"QUIT\r\n", [this] { m_pop3.ReadQuitReply(); }};
}

CommandSource CListingPass::OneByOne(CMailTable& table) {
    auto size = std::make_shared<long>(0);
    return [this, &table, size, number = 1, topNext = false, quit = false](
               CPipelinedCommand& next) mutable {
        if (number > m_nCount) {
            if (quit) return false;
            quit = true;
            next = QuitCommand();
            return true;
        }
        const int n = number;
        if (!topNext) {
            next = {CPop3::ListCommand(n), [this, n, size] {
                        ShowProgress(n);
                        *size = 0;
                        m_pop3.ReadListReply(size.get());
                    }};
        } else {
            next = {CPop3::TopCommand(n, TopLines()),
                    [this, n, size, &table] { ReadTop(n, static_cast<int32_t>(*size), table); },
                    TopReplyEstimate(*size, TopLines())};
            ++number;
        }
        topNext = !topNext;
        return true;
    };
}

CommandSource CListingPass::Pipelined(CMailTable& table) {
    return [this, &table, number = 1, quit = false](CPipelinedCommand& next) mutable {
        if (number > m_nCount) {
            if (quit) return false;
            quit = true;
            next = QuitCommand();
            return true;
        }
        const int n = number++;
        // The sizes come with LIST, whose reply is read before the first
        // TOP's; a TOP sent before that is reckoned without its size.
        const long size = n <= static_cast<int>(m_sizes.size()) ? m_sizes[n - 1] : 0;
        next = {CPop3::TopCommand(n, TopLines()),
                [this, n, &table] {
                    ShowProgress(n);
                    ReadTop(n, m_sizes[n - 1], table);
                },
                TopReplyEstimate(size, TopLines())};
        return true;
    };
}

int CListingPass::TopLines() const { return std::max(m_settings.m_nBodyLines, 1); }

void CListingPass::ReadTop(int number, int32_t size, CMailTable& table) {
    std::list<std::string> headerLines;
    std::string body;
    int lineCount = TopLines();
    // A reply much longer than the message LIST gave is a broken answer.
    m_pop3.ReadTopReply(&headerLines, &lineCount, &body, CPop3::TopReplyBound(size));
    auto record = std::make_unique<CMailHeader>(number, size, headerLines, body);
    record->m_nLinesCut = m_pop3.LinesCutInLastReply();
    // The first body line tells messages apart; only the lines asked for show.
    if (m_settings.m_nBodyLines < 1) record->m_strBody.clear();
    record->m_strUniqueId = m_ids.IdOf(number);
    table.SetAt(number - 1, std::move(record));
    if (m_onRecord) m_onRecord();
}

void CListingPass::ShowProgress(int number) {
    // The text is made only when the status line shows it.
    m_ui.SetStatusCount(kStatusFetching, number, m_nCount);
    m_ui.SetProgress(number - 1, m_nCount);
}
