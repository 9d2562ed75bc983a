// The password (or the OAuth2 access token) from a command the user names
// in SPOOLIX_PASSWORD_COMMAND, so that it is neither typed each run nor
// given on the command line, where other users see it.
#pragma once

#include <string>

#include "net/BlockingSocket.h"
#include "net/BlockingSocketException.h"

inline constexpr char kPasswordCommandVariable[] = "SPOOLIX_PASSWORD_COMMAND";

// The command of the environment; empty when it is not set or holds only
// blanks.
std::string PasswordCommand();

// Why a password command gave no password.
class CPasswordCommandException : public CBlockingSocketException {
public:
    enum class Kind {
        CannotStart,  // no process could be made (fork or pipes)
        Failed,       // it ended with an exit status other than 0, or by a signal
        TimedOut,     // it did not end within the time-out (it was killed)
        NoOutput,     // it ended well but its first line was empty
        TooLong,      // its first line is longer than 64 KiB
    };
    CPasswordCommandException(Kind kind, int status, bool signalled, std::string stderrLine,
                              int seconds);

    Kind m_kind;
    int m_nStatus;        // the exit status, or the signal's number when m_bSignalled
    bool m_bSignalled;
    std::string m_strStderr;  // its first line on standard error, printable ASCII, cut
    int m_nSeconds;           // the time-out it had
};

// Runs command with /bin/sh -c in a session of its own (no terminal),
// standard input from /dev/null, within timeout seconds, and gives the first
// line of its standard output without the line end (at most 64 KiB; the
// rest of what it prints is read and dropped). While it runs, waiter's wait
// hook and cancel flag are looked at as every wait of a conversation does
// (a cancel kills the command and throws CCancelledException). Throws
// CPasswordCommandException when it gives no password.
std::string RunPasswordCommand(const std::string& command, int timeout,
                               const CBlockingSocket& waiter);
