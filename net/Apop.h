// The APOP login of RFC 1939: "APOP <user> <MD5 of timestamp and secret>".
#pragma once

#include <string>

#include "net/Pop3.h"

// The digest APOP sends: MD5 (through OpenSSL) of the greeting's timestamp
// followed by the password, as 32 lower-case hex digits.
std::string ApopDigest(const std::string& timestamp, const std::string& password);

// Logs in with APOP, using the timestamp of the connection's greeting. A
// user ID with a space or a control character is refused before anything is
// sent (the server could not tell it from the digest); a refusal throws
// "CPop3::Authenticate(APOP)\n <the server's line>" with the socket closed.
void ApopLogIn(CPop3& pop3, const std::string& user, const std::string& password);
