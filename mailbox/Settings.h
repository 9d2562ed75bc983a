// The settings of one run: POP3 server, user ID, password, body lines per
// message, reply time-out, and whether to connect at start-up. They come from
// the command line and the login dialog and are never stored.
#pragma once

#include <string>
#include <vector>

struct CSettings {
    bool m_bAutoConnect = false;
    std::string m_strPassword;
    std::string m_strUser;
    std::string m_strServer;
    int m_nBodyLines = 10;
    int m_nTimeout = 120;
    // In the copy a conversation logs in with: the password is the output
    // of SPOOLIX_PASSWORD_COMMAND (bytes as the command printed them, UTF-8
    // as a rule), not text typed in CP932.
    bool m_bPasswordFromCommand = false;
};

// Fills settings from the program's switches: /H host, /U user, /P pass,
// /L lines, /T seconds, with "-" or "/" and the letter in either case. Only
// the second character of a switch counts, a switch always takes the next
// argument as its value, a later switch wins, and numbers are read as atoi
// does. Server and user together ask for the automatic connection. A
// time-out below one second is refused (the setting stays as it was): the
// result names every switch refused, one CP932 text each, for a box.
std::vector<std::string> ParseOptions(int argc, const char* const argv[], CSettings& settings);

// Overwrites, in place, every value that ParseOptions takes as a password,
// so that other users of the machine cannot read it in the process list.
void HidePasswordArguments(int argc, char* argv[]);

// atoi: optional leading white space, optional sign, decimal digits; 0 when
// there are none. Values beyond the range of int are held at its limits.
int AtoI(const char* text);
