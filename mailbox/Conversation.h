// The opening every pass shares: connect to the server of the settings, ask
// what it offers, log in, ask again, and say each step in the status line; and
// the unique-ids the passes ask for.
#pragma once

#include <string>
#include <vector>

#include "fw/UiServices.h"
#include "mailbox/Settings.h"
#include "mailbox/UniqueIds.h"
#include "net/Capabilities.h"
#include "net/Pop3.h"

// Commands a pipelining server has outstanding at most. A pipelined listing
// takes about window / round trip messages a second until the server is the
// bound: measured against Dovecot at a 20 ms round trip (tests/bench), 10,000
// messages take 7.7 s at 32, 2.4 s at 128, 1.1 s at 512, 0.97 s at 1,024 and
// 0.89 s at 2,048, the server's own pace. 1,024 stays near that pace up to
// round trips of about 100 ms, and its commands (about 15 KB) always fit in
// the connection's buffers, so a server that stops reading while its replies
// wait never holds them back.
inline constexpr int kPipelineWindow = 1024;

// Connects, asks the capabilities before the login (CapabilitiesBeforeLogin),
// logs in with them (LogIn), then sends CAPA again and gives what the server
// listed once logged in (nothing when it refused CAPA or does not know it);
// throws CBlockingSocketException when connecting or logging in fails.
CCapabilities OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui);

// The steps of the opening, each on its own:
// What the server offers before the login: the capabilities pop3:// asked
// for inside TLS, else the answer to one CAPA (nothing when refused). They
// say how the login may go (SASL mechanisms, whether commands may share a
// write).
CCapabilities CapabilitiesBeforeLogin(CPop3& pop3);
// Logs in as the settings say, with what the server offered before.
void LogIn(CPop3& pop3, const CSettings& settings, const CCapabilities& before);
// The login of RFC 1939: USER, then PASS.
void UserPassLogIn(CPop3& pop3, const std::string& user, const std::string& password,
                   const CCapabilities& before);

// How many commands the passes may have outstanding with a server of these
// capabilities: kPipelineWindow when it offers PIPELINING, unless the
// environment says SPOOLIX_PIPELINING=0; 1 otherwise (one command at a time).
int PipelineWindow(const CCapabilities& capabilities);

// One UIDL without argument; false when the server does not give ids
// (-ERR), gives a broken answer, or gives the message numbers for ids: ids
// is then empty. count: STAT's count, 0 when not asked. It is asked whatever
// CAPA said: servers exist that have UIDL but not CAPA, and a -ERR costs one
// reply. A broken answer is said in note, for the status line at the end
// of the pass.
bool FetchUniqueIds(CPop3& pop3, int count, CUniqueIds* ids, std::string* note = nullptr);
// Takes an answer to UIDL that was read: as FetchUniqueIds.
bool TakeUniqueIds(const CPop3& pop3, CPop3::UidlAnswer answer,
                   const std::vector<CPop3::UidlEntry>& entries, CUniqueIds* ids,
                   std::string* note);
