// The steps the passes share: connect to the server of the settings, log in
// and say each step in the status line; ask for the unique-ids; fetch the
// headers of a list of messages again; delete a list of messages.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "fw/UiServices.h"
#include "mail/MailHeader.h"
#include "mailbox/Settings.h"
#include "mailbox/UniqueIds.h"
#include "net/Pop3.h"

// Connects and logs in; throws CBlockingSocketException when either fails.
void OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui);

// One UIDL without argument; false when the server does not give ids
// (-ERR), which leaves ids empty. A server whose CAPA answer lacks UIDL
// need not be asked: that check belongs here, before the command.
bool FetchUniqueIds(CPop3& pop3, CUniqueIds* ids);

// LIST j and TOP j 1 for each number, in order; one record a number, made
// as the listing makes its records. before(i) runs before number i is asked
// for (for the status line).
std::vector<std::unique_ptr<CMailHeader>> FetchForComparison(
    CPop3& pop3, const std::vector<int>& numbers, const std::function<void(size_t)>& before);

// DELE j for each number, in order.
void DeleteMessages(CPop3& pop3, const std::vector<int>& numbers);
