// The plain sentence that opens every failure box of a pass: what happened
// and what it means for the mailbox on the server. The technical text
// follows it unchanged. Texts are CP932.
#pragma once

#include <string>
#include <vector>

#include "net/BlockingSocketException.h"
#include "net/Pop3.h"
#include "net/TlsFailure.h"

// What a failure tells plainly about its cause, when it does: the server's
// name not found, the connection refused at its port, or no answer within
// the reply time-out.
// Also: the login mechanism named with ?auth= that cannot be used, the
// password command that gave no password, the server certificate refused.
struct CFailureCause {
    enum class Kind {
        Other,
        NameNotFound,
        ConnectionRefused,
        TimedOut,
        MechanismUnusable,
        PasswordCommand,
        Certificate,
    };
    Kind m_kind = Kind::Other;
    std::string m_strHost;  // NameNotFound: the name looked up (CP932)
    int m_nPort = 0;        // ConnectionRefused: the port of the server setting
    int m_nSeconds = 0;     // TimedOut, PasswordCommand: the time-out; 0 or less when none was set
    // MechanismUnusable: the mechanism named, why it cannot be used
    // (CLoginChoiceException::Why as a number) and what the server offers.
    std::string m_strMechanism;
    int m_nWhy = 0;
    std::vector<std::string> m_offered;
    // PasswordCommand: CPasswordCommandException::Kind as a number, the exit
    // status or signal and the first line of standard error (CP932).
    int m_nCommandKind = 0;
    int m_nStatus = 0;
    bool m_bSignalled = false;
    std::string m_strStderr;
    // Certificate: the failed handshake, with the certificate's details.
    CTlsFailure m_tls;
};

// The cause of failure e in a conversation with the server of setting
// serverSetting and reply time-out timeout.
CFailureCause CauseOf(const CBlockingSocketException& e, const std::string& serverSetting,
                      int timeout);

// A listing (connect or refresh) that failed; a listing never changes the
// mailbox. refreshing: the list shown stays as it was before. Otherwise
// listed of count messages came before the failure, and stay listed. The
// lead opens with the sentence of cause when the cause is known.
std::string ListingFailureLead(const CPop3::Progress& progress, bool refreshing, int listed = 0,
                               int count = 0, const CFailureCause& cause = {});

// A deletion pass that ended with a failure of the conversation before
// QUIT: the server deleted nothing, and the marks stay as they were.
std::string DeletionFailureLead(const CPop3::Progress& progress, const CFailureCause& cause = {});

// The sentence of a known cause; empty for Kind::Other.
std::string CauseLead(const CFailureCause& cause);

// The server refused the user ID or the password (the failure the login
// dialog can mend).
bool LoginWasRefused(const CPop3::Progress& progress);

// A deletion pass that ended with messages asked for not deleted: deleted
// of them are gone from the server, unknown got DELE but whether the server
// carried it out could not be learnt; the rest stayed (the box names why).
std::string DeletionOutcomeLead(int deleted, int unknown);

// The box text: lead, an empty line, then text as it is.
std::string WithLead(const std::string& lead, const std::string& text);
