// The POP3 server setting as the user writes it, taken apart into host,
// port, transport and the parameters after "?".
#pragma once

#include <string>

struct CServerAddress {
    enum class Transport {
        Plain,     // POP3 in the clear, upgraded with STLS when the server offers it: the bare forms
        Stls,      // POP3 upgraded to TLS with STLS before anything else: pop3://
        Implicit,  // TLS from the first byte: pop3s://
    };

    std::string m_strHost;  // a name or a numeric address, IPv6 without brackets
    unsigned short m_nPort = 110;
    Transport m_transport = Transport::Plain;
    // ?auth=: the login mechanism the user named, upper-cased ("USER",
    // "APOP", "SCRAM-SHA-256", "XOAUTH2", ...); empty: chosen by what the
    // server offers.
    std::string m_strAuth = {};
    // ?fingerprint=: the SHA-256 digest (32 bytes) of the one server
    // certificate accepted; empty: none pinned.
    std::string m_strFingerprint = {};
    // ?ca=: a PEM file of the CA certificates trusted for this server
    // instead of the system's; empty: the system's.
    std::string m_strCaFile = {};

    // A pin (fingerprint or CA file) is set: TLS is expected, so a bare form
    // that finds no STLS does not go on in the clear.
    bool HasTrustPin() const { return !m_strFingerprint.empty() || !m_strCaFile.empty(); }
};

// Accepted forms (space and TAB around the whole setting are ignored):
//   host               plain (STLS when offered), port 110
//   host:port          plain (STLS when offered)
//   [IPv6]             plain, port 110
//   [IPv6]:port        plain
//   IPv6               plain, a bare IPv6 address (several colons), port 110
//   pop3://host[:port][/]    STLS, port 110 unless given
//   pop3s://host[:port][/]   implicit TLS, port 995 unless given
// each optionally followed by "?" and parameters joined with "&":
//   auth=MECHANISM     the login mechanism (see LoginMechanismNames)
//   fingerprint=sha256:HEX   the certificate accepted: 64 hex digits, with or
//                      without colons between the pairs ("sha256:" may be left out)
//   ca=PATH            the CA certificates trusted (a PEM file)
// Values may hold %XX escapes (a path with "&" in it). Parameter names and
// mechanism names are case-insensitive. fingerprint and ca exclude each other.
// Scheme names are case-insensitive and the authority after them takes the
// same forms as above, except a bare IPv6 address: after a scheme it needs
// its brackets. A port is 1 to 65535 in decimal digits. Refused
// (false, out unchanged): an empty host, any other port, junk after the
// port, another scheme, a path, user information ("user@host"), white space
// or control characters inside the host, a bracketed or bare address that
// is not IPv6, an unknown parameter, one given twice, and a bad value. When a
// parameter is wrong and error is given, error receives what was wrong, a
// CP932 text naming the parameter; otherwise it is left as it was.
bool ParseServerAddress(const std::string& setting, CServerAddress& out,
                        std::string* error = nullptr);

// The mechanisms ?auth= takes, upper-cased and separated by ", ".
const char* LoginMechanismNames();
// True when name (upper-cased) is one of them.
bool IsLoginMechanismName(const std::string& name);
