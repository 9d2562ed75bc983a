// One listed message fetched whole (RETR), for saving it or reading it all.
// The message is found as the deletion finds it (by its unique-id where the
// server gives that id to exactly one message, else at its listed number)
// and its bytes are given out as they arrive; it counts as fetched only when
// it proved, by the comparison made before a deletion, to be the listed
// message. Nothing on the server changes: the conversation ends without
// QUIT, so the server enters no update state (servers that keep a Status
// header rewrite it at QUIT, and the message would be read from then on).
#pragma once

#include <string>

#include "fw/UiServices.h"
#include "mail/MailHeader.h"
#include "mailbox/MessageCommands.h"
#include "mailbox/Settings.h"
#include "net/Pop3.h"

class CMessageFetch {
public:
    enum class Outcome {
        Fetched,  // the listed message, whole
        Gone,     // the server no longer has it
        Changed,  // the message found is not the listed one
        Refused,  // the server refused RETR (its words in Refusal())
    };

    CMessageFetch(CPop3& pop3, const CSettings& settings, IUiServices& ui)
        : m_pop3(pop3), m_settings(settings), m_ui(ui) {}

    // Fetches the message of the record listed at table index and gives its
    // data to data as it comes (the status line says how much has come).
    // What data got is the listed message only when the result is Fetched.
    // A failure of the conversation or a stop is thrown
    // (CBlockingSocketException, CCancelledException).
    Outcome Run(const CMailHeader& listed, int index, IRetrievedData& data);
    const std::string& Refusal() const { return m_strRefusal; }

private:
    // The number of the listed message in this conversation; 0 when it is gone.
    int Locate(const CMailHeader& listed, int index, int count);

    CPop3& m_pop3;
    const CSettings& m_settings;
    IUiServices& m_ui;
    std::string m_strRefusal;
};
