// Which login mechanism a conversation uses: what the server offers (the
// SASL mechanisms of its CAPA answer, RFC 2449 and RFC 5034; USER; APOP by
// the timestamp of its greeting, RFC 1939), what the user named with
// ?auth=, and the rule that chooses when nobody named one.
#pragma once

#include <string>
#include <vector>

#include "net/BlockingSocketException.h"
#include "net/Capabilities.h"

// What the server offers, upper-cased, in the order it listed them: the
// mechanisms of its "SASL" capability, then "USER" when CAPA lists it, or
// when the server did not answer CAPA (a server of RFC 1939 alone has
// USER), then "APOP" when the greeting has a timestamp.
std::vector<std::string> OfferedMechanisms(const CCapabilities& capabilities, bool capaAnswered,
                                           const std::string& greeting);

// The timestamp of an APOP greeting, "<...>" with its brackets: the first
// "<" to the next ">", with an "@" between and printable ASCII alone, at
// most 256 bytes; empty when the greeting has none.
std::string ApopTimestamp(const std::string& greeting);

// Whether this program can log in with the mechanism (upper-cased): USER,
// APOP, XOAUTH2 and OAUTHBEARER always, SASL mechanisms when GNU SASL has
// them as a client.
bool CanLogInWith(const std::string& mechanism);

// The mechanism to use. named (from ?auth=, upper-cased) is used when the
// server offers it, and is an error otherwise (CLoginChoiceException); the
// -PLUS mechanisms need TLS with a channel binding. Without a name, the
// strongest the server offers and this program has: over TLS
// SCRAM-SHA-256-PLUS (with a binding), SCRAM-SHA-256, SCRAM-SHA-1-PLUS
// (with a binding), SCRAM-SHA-1, PLAIN, LOGIN; in the clear SCRAM-SHA-256,
// SCRAM-SHA-1, CRAM-MD5, APOP; and then USER, whatever the server lists.
// OAuth2 mechanisms are used only when named (they need a token, not a
// password).
std::string ChooseLoginMechanism(const std::vector<std::string>& offered, bool tls,
                                 bool channelBinding, const std::string& named);

// A named mechanism that cannot be used with this server: the server does
// not offer it, or it needs what the connection does not have.
class CLoginChoiceException : public CBlockingSocketException {
public:
    enum class Why {
        NotOffered,      // the server does not list it
        NeedsTls,        // a -PLUS mechanism on a connection without TLS
        NoBinding,       // a -PLUS mechanism, and the TLS connection gives no binding
        NotInThisBuild,  // GNU SASL of this system does not have it
    };
    CLoginChoiceException(Why why, std::string named, std::vector<std::string> offered);

    Why m_why;
    std::string m_strNamed;
    std::vector<std::string> m_offered;
};
