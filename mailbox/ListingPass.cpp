#include "mailbox/ListingPass.h"

#include <list>
#include <memory>
#include <string>
#include <utility>

#include "fw/Text.h"
#include "mailbox/Conversation.h"

namespace {

const char kStatusFetching[] = "ヘッダ情報を取得中です (%d/%d)";

}  // namespace

CListingPass::Outcome CListingPass::Run(CMailTable& table) {
    OpenConversation(m_pop3, m_settings, m_ui);
    int count = 0;
    long octets = 0;
    m_pop3.Stat(&count, &octets);
    if (count < 1) {
        m_pop3.Quit();
        return Outcome::NoMail;
    }
    CUniqueIds ids;
    FetchUniqueIds(m_pop3, &ids);  // -ERR: no ids, the records are compared by number
    table.SetSize(count);
    table.SetBodyLines(m_settings.m_nBodyLines);
    for (int number = 1; number <= count; ++number) ListMessage(number, count, ids, table);
    m_pop3.Quit();
    return Outcome::Listed;
}

void CListingPass::ListMessage(int number, int count, const CUniqueIds& ids, CMailTable& table) {
    m_ui.SetStatusText(FormatSjis(kStatusFetching, number, count));
    long size = 0;
    m_pop3.List(number, &size);
    std::list<std::string> headerLines;
    std::string body;
    int lineCount = m_settings.m_nBodyLines;
    m_pop3.Top(number, &headerLines, &lineCount, &body);
    auto record =
        std::make_unique<CMailHeader>(number, static_cast<int32_t>(size), headerLines, body);
    record->m_strUniqueId = ids.IdOf(number);
    table.SetAt(number - 1, std::move(record));
}
