#include "mailbox/Conversation.h"

#include <list>
#include <string>

#include "fw/Text.h"

namespace {

const char kStatusConnecting[] = " %s へ接続中です";
const char kStatusLoggingIn[] = " %s にログイン中です";
const char kStatusChecking[] = "メールをチェックしています";

}  // namespace

void OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui) {
    ui.SetStatusText(FormatSjis(kStatusConnecting, settings.m_strServer.c_str()));
    pop3.Connect(settings.m_strServer, settings.m_nTimeout);
    ui.SetStatusText(FormatSjis(kStatusLoggingIn, settings.m_strUser.c_str()));
    pop3.Authenticate(settings.m_strUser, settings.m_strPassword);
    ui.SetStatusText(Sjis(kStatusChecking));
}

bool FetchUniqueIds(CPop3& pop3, CUniqueIds* ids) {
    std::vector<CPop3::UidlEntry> entries;
    const bool known = pop3.Uidl(&entries);
    *ids = CUniqueIds(entries);
    return known;
}

std::vector<std::unique_ptr<CMailHeader>> FetchForComparison(
    CPop3& pop3, const std::vector<int>& numbers, const std::function<void(size_t)>& before) {
    std::vector<std::unique_ptr<CMailHeader>> fetched;
    for (size_t i = 0; i < numbers.size(); ++i) {
        before(i);
        long size = 0;
        pop3.List(numbers[i], &size);
        std::list<std::string> headerLines;
        std::string body;
        int lineCount = 1;
        pop3.Top(numbers[i], &headerLines, &lineCount, &body);
        fetched.push_back(std::make_unique<CMailHeader>(numbers[i], static_cast<int32_t>(size),
                                                        headerLines, body));
    }
    return fetched;
}

void DeleteMessages(CPop3& pop3, const std::vector<int>& numbers) {
    for (int number : numbers) pop3.Delete(number);
}
