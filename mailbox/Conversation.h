// The opening every pass shares: connect to the server of the settings, log
// in, ask for the capabilities, and say each step in the status line.
#pragma once

#include "fw/UiServices.h"
#include "mailbox/Settings.h"
#include "net/Capabilities.h"
#include "net/Pop3.h"

// Commands a pipelining server has outstanding at most. Measured at a 20 ms
// round trip against Dovecot (see tests/bench): the listing is bound by the
// server from about this window on, and a larger one only queues more
// replies in the kernel.
inline constexpr int kPipelineWindow = 128;

// Connects and logs in, then sends CAPA once and gives what the server
// listed (nothing when it refused CAPA or does not know it); throws
// CBlockingSocketException when connecting or logging in fails.
CCapabilities OpenConversation(CPop3& pop3, const CSettings& settings, IUiServices& ui);

// How many commands the passes may have outstanding with a server of these
// capabilities: kPipelineWindow when it offers PIPELINING, unless the
// environment says SPOOLIX_PIPELINING=0; 1 otherwise (one command at a time).
int PipelineWindow(const CCapabilities& capabilities);
