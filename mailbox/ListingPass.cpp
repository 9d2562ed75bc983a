#include "mailbox/ListingPass.h"

#include <algorithm>
#include <memory>

#include "fw/Text.h"
#include "mailbox/Conversation.h"

namespace {

const char kStatusFetching[] = "ヘッダ情報を取得中です (%d/%d)";

}  // namespace

CListingPass::Outcome CListingPass::Run(CMailTable& table) {
    const CCapabilities capabilities = OpenConversation(m_pop3, m_settings, m_ui);
    int count = 0;
    long octets = 0;
    m_pop3.Stat(&count, &octets);
    if (count < 1) {
        m_pop3.Quit();
        return Outcome::NoMail;
    }
    table.SetSize(count);
    table.SetBodyLines(m_settings.m_nBodyLines);
    m_ui.SetProgress(0, count);
    m_ids = CUniqueIds();
    m_strNote.clear();
    const int window = m_nWindow > 0 ? m_nWindow : PipelineWindow(capabilities);
    if (window > 1) {
        RunPipelined(m_pop3, window, Pipelined(count, table));
    } else {
        // -ERR: no ids, the records are compared by number.
        FetchUniqueIds(m_pop3, count, &m_ids, &m_strNote);
        RunPipelined(m_pop3, 1, OneByOne(count, table));
    }
    m_pop3.Quit();
    return Outcome::Listed;
}

CommandSource CListingPass::OneByOne(int count, CMailTable& table) {
    auto size = std::make_shared<long>(0);
    return [this, count, &table, size, number = 1,
            topNext = false](CPipelinedCommand& next) mutable {
        if (number > count) return false;
        const int n = number;
        if (!topNext) {
            next = {CPop3::ListCommand(n), [this, n, count, size] {
                        ShowProgress(n, count);
                        *size = 0;
                        m_pop3.ReadListReply(size.get());
                    }};
        } else {
            next = {CPop3::TopCommand(n, TopLines()),
                    [this, n, size, &table] { ReadTop(n, static_cast<int32_t>(*size), table); }};
            ++number;
        }
        topNext = !topNext;
        return true;
    };
}

std::vector<CPipelinedCommand> CListingPass::BulkCommands(int count) {
    m_sizes.clear();
    std::vector<CPipelinedCommand> bulk;
    bulk.push_back({"UIDL\r\n", [this, count] {
                        std::vector<CPop3::UidlEntry> entries;
                        const CPop3::UidlAnswer answer = m_pop3.ReadUidlReply(count, &entries);
                        TakeUniqueIds(m_pop3, answer, entries, &m_ids, &m_strNote);
                    }});
    bulk.push_back({"LIST\r\n", [this, count] { m_pop3.ReadScanListing(count, &m_sizes); }});
    return bulk;
}

CommandSource CListingPass::Pipelined(int count, CMailTable& table) {
    return [this, count, &table, bulk = BulkCommands(count), sent = size_t(0),
            number = 1](CPipelinedCommand& next) mutable {
        if (sent < bulk.size()) {
            next = std::move(bulk[sent++]);
            return true;
        }
        if (number > count) return false;
        const int n = number++;
        next = {CPop3::TopCommand(n, TopLines()), [this, n, count, &table] {
                    ShowProgress(n, count);
                    ReadTop(n, m_sizes[n - 1], table);
                }};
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
}

void CListingPass::ShowProgress(int number, int count) {
    m_ui.SetStatusText(FormatSjis(kStatusFetching, number, count));
    m_ui.SetProgress(number - 1, count);
}
