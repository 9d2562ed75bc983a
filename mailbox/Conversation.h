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
#include "net/CommandPipeline.h"
#include "net/Pop3.h"

// Takes the password from SPOOLIX_PASSWORD_COMMAND when the settings have
// none and the command is set (before anything goes to the server: a
// command that fails ends the conversation before it starts), connects,
// asks the capabilities before the login (CapabilitiesBeforeLogin),
// logs in with them (LogIn), then sends CAPA again and gives what the server
// listed once logged in (nothing when it refused CAPA or does not know it);
// throws CBlockingSocketException when connecting or logging in fails.
CCapabilities OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui);
// The same opening for a pass that goes on with commands of its own: the
// CAPA after the login is added to pipeline as its first command, and
// *after receives its answer when that is read. Where the server offered
// PIPELINING before the login (and the environment does not switch it
// off), the pipeline gets the window of a pipelining server, so that the
// commands the pass adds next go out in one write with the CAPA; otherwise
// it sends one command at a time. *after must outlive the reading.
void OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui,
                      CCommandPipeline& pipeline, CCapabilities* after);

// The steps of the opening, each on its own:
// What the server offers before the login: the capabilities pop3:// asked
// for inside TLS, else the answer to one CAPA (nothing when refused). They
// say how the login may go (SASL mechanisms, whether commands may share a
// write).
CCapabilities CapabilitiesBeforeLogin(CPop3& pop3);
// Logs in as the settings say, with what the server offered before: by the
// mechanism ?auth= names in the server setting, or else by the strongest
// the server offers (ChooseLoginMechanism); USER and PASS when it offers
// nothing else, as RFC 1939 has it. A failed mechanism is not followed by
// another on the same connection.
void LogIn(CPop3& pop3, const CSettings& settings, const CCapabilities& before);
// The mechanism LogIn uses with this connection (throws
// CLoginChoiceException when the one named cannot be used).
std::string LoginMechanism(const CPop3& pop3, const CSettings& settings,
                           const CCapabilities& before);
// The login of RFC 1939: USER, then PASS; both in one write when before
// lists PIPELINING (RFC 2449) and the environment does not switch it off.
// Every other mechanism goes step by step: each challenge answers the last.
void UserPassLogIn(CPop3& pop3, const std::string& user, const std::string& password,
                   const CCapabilities& before);

// Whether commands may share writes with a server of these capabilities:
// it offers PIPELINING, and the environment does not say
// SPOOLIX_PIPELINING=0.
bool MayPipeline(const CCapabilities& capabilities);
// What the passes may have on its way with a server of these capabilities:
// kPipeliningWindow where MayPipeline, one command at a time otherwise.
CPipelineWindow PipelineWindow(const CCapabilities& capabilities);
// The CAPA after the login as a command of a pipeline: its answer goes to
// *capabilities (nothing when the server refuses CAPA or does not know it).
CPipelinedCommand CapaCommand(CPop3& pop3, CCapabilities* capabilities);

// One UIDL without argument; false when the server does not give ids
// (-ERR), gives a broken answer, or gives the message numbers for ids: ids
// is then empty. count: STAT's count, 0 when not asked. It is asked whatever
// CAPA said: servers exist that have UIDL but not CAPA, and a -ERR costs one
// reply. A broken answer is said in note, for the status line at the end
// of the pass.
bool FetchUniqueIds(CPop3& pop3, int count, CUniqueIds* ids, std::string* note = nullptr);
// UIDL as a command of a pipeline: when its reply is read, *ids, *usable and
// *note are filled as FetchUniqueIds fills them and gives its result. *count
// is read then, so that it may be the answer of a STAT read before.
CPipelinedCommand UidlCommand(CPop3& pop3, const int* count, CUniqueIds* ids, bool* usable,
                              std::string* note = nullptr);
// Takes an answer to UIDL that was read: as FetchUniqueIds.
bool TakeUniqueIds(const CPop3& pop3, CPop3::UidlAnswer answer,
                   const std::vector<CPop3::UidlEntry>& entries, CUniqueIds* ids,
                   std::string* note);
