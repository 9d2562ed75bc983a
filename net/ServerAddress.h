// The POP3 server setting as the user writes it, taken apart into host,
// port and transport.
#pragma once

#include <string>

struct CServerAddress {
    enum class Transport {
        Plain,     // POP3 in the clear: the bare forms
        Stls,      // POP3 upgraded to TLS with STLS before anything else: pop3://
        Implicit,  // TLS from the first byte: pop3s://
    };

    std::string m_strHost;  // a name or a numeric address, IPv6 without brackets
    unsigned short m_nPort = 110;
    Transport m_transport = Transport::Plain;
};

// Accepted forms (space and TAB around the whole setting are ignored):
//   host               plain, port 110
//   host:port          plain
//   [IPv6]             plain, port 110
//   [IPv6]:port        plain
//   IPv6               plain, a bare IPv6 address (several colons), port 110
//   pop3://host[:port][/]    STLS, port 110 unless given
//   pop3s://host[:port][/]   implicit TLS, port 995 unless given
// Every form with a scheme is encrypted; only the bare forms are plain.
// Scheme names are case-insensitive and the authority after them takes the
// same forms as above, except a bare IPv6 address: after a scheme it needs
// its brackets. A port is 1 to 65535 in decimal digits. Refused
// (false, out unchanged): an empty host, any other port, junk after the
// port, another scheme, a path, user information ("user@host"), white space
// or control characters inside the host, and a bracketed or bare address
// that is not IPv6.
bool ParseServerAddress(const std::string& setting, CServerAddress& out);
