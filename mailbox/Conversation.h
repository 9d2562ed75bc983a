// The opening every pass shares: connect to the server of the settings, log
// in, and say each step in the status line.
#pragma once

#include "fw/UiServices.h"
#include "mailbox/Settings.h"
#include "net/Pop3.h"

// Connects and logs in; throws CBlockingSocketException when either fails.
void OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui);
