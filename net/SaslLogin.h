// The login with a SASL mechanism of GNU SASL over POP3 AUTH (RFC 5034):
// SCRAM-SHA-256, SCRAM-SHA-1 and their -PLUS forms (RFC 5802, RFC 7677,
// channel binding of the TLS connection), CRAM-MD5, DIGEST-MD5, PLAIN,
// LOGIN.
#pragma once

#include <string>

#include "net/Pop3.h"

// Logs in as user with password (both UTF-8, as SASL wants them) by
// mechanism (upper-cased). A mechanism that sends first sends its initial
// response with AUTH when the command stays within 255 octets (RFC 5034),
// otherwise after the server's empty challenge. A refusal throws
// "CPop3::Authenticate(<mechanism>)\n <the server's line>" with the socket
// closed; a challenge GNU SASL cannot take (a wrong nonce, bad base64, a
// server signature that does not verify), a server that says "+OK" before a
// SCRAM exchange proved the server's side, and more than a few rounds are
// broken answers. host: the server's name, for the mechanisms that use it.
void SaslLogIn(CPop3& pop3, const std::string& mechanism, const std::string& user,
               const std::string& password, const std::string& host);
