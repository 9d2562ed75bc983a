// The logins with an OAuth 2.0 access token: XOAUTH2 (as Google and
// Microsoft define it) and OAUTHBEARER (RFC 7628), over POP3 AUTH.
#pragma once

#include <string>

#include "net/Pop3.h"

// The client's first message of each mechanism (before base64).
std::string XOAuth2Response(const std::string& user, const std::string& token);
std::string OAuthBearerResponse(const std::string& user, const std::string& token,
                                const std::string& host, int port);

// What the server's error challenge (a JSON object, RFC 7628 section 3.2.2)
// says, as "status=..., scope=..." in printable ASCII; the raw text, cut,
// when it is not such an object.
std::string OAuthErrorSummary(const std::string& json);

// Logs in with mechanism ("XOAUTH2" or "OAUTHBEARER") as user with the
// access token. A token with a space or a control character is refused
// before anything is sent. When the server refuses the token it sends its
// error as a challenge; the client answers as each mechanism wants (an empty
// line, a ^A), the summary of the error goes into the progress, and the
// refusal throws "CPop3::Authenticate(<mechanism>)\n <the server's line>".
void OAuthLogIn(CPop3& pop3, const std::string& mechanism, const std::string& user,
                const std::string& token, const std::string& host, int port);
