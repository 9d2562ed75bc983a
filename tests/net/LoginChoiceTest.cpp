// The parts of the login that need no server: which mechanism is chosen,
// what a server offers, the APOP digest, the OAuth2 messages, base64.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Apop.h"
#include "net/Base64.h"
#include "net/LoginChoice.h"
#include "net/OAuthToken.h"

namespace {

using Names = std::vector<std::string>;
using Why = CLoginChoiceException::Why;

// Adds the lines one by one in the order given, so a case can be written as a plain list. An empty
// list cannot tell a server that lists nothing from one that gave no CAPA answer, which is why the
// cases carry a separate flag for that.
CCapabilities Capa(const Names& lines) {
    CCapabilities capabilities;
    for (const std::string& line : lines) capabilities.Add(line);
    return capabilities;
}

TEST(LoginChoice, WhatTheServerOffers) {
    struct Case {
        Names capa;
        // Decides whether a missing USER line counts. Without an answer USER is assumed, but with
        // one the list is taken at its word: the case that lists only a bare SASL expects nothing
        // at all.
        bool answered;
        std::string greeting;
        // Compared as a vector, so the order counts too: the SASL names as listed, in upper case
        // and without repeats, then USER, then APOP, which comes from the greeting.
        Names offered;
    };
    const Case cases[] = {
        {{"USER", "TOP"}, true, "+OK ready", {"USER"}},
        {{"SASL PLAIN LOGIN", "USER"}, true, "+OK", {"PLAIN", "LOGIN", "USER"}},
        {{"sasl scram-sha-256  Cram-MD5\t"}, true, "+OK", {"SCRAM-SHA-256", "CRAM-MD5"}},
        // Two SASL lines, a name twice, names that are no mechanism names.
        {{"SASL PLAIN", "SASL PLAIN XOAUTH2 bad/name THIS-NAME-IS-FAR-TOO-LONG-1"},
         true, "+OK", {"PLAIN", "XOAUTH2"}},
        // A server of RFC 1939 alone: no CAPA answer, USER all the same.
        {{}, false, "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>", {"USER", "APOP"}},
        {{"SASL"}, true, "+OK <no at sign>", {}},
        {{"USER"}, true, "+OK <a b@c>", {"USER"}},
        {{"USER"}, true, "+OK <1.2@host", {"USER"}},
    };
    for (const Case& c : cases) {
        // The empty check guards capa[0], since the case without a CAPA answer has no first line
        // to print.
        EXPECT_EQ(OfferedMechanisms(Capa(c.capa), c.answered, c.greeting), c.offered)
            << c.greeting << " " << (c.capa.empty() ? "" : c.capa[0]);
    }
}

TEST(LoginChoice, TheStrongestOfferedIsChosenAndUserPassComesLast) {
    struct Case {
        Names offered;
        bool tls;
        bool binding;
        std::string chosen;
    };
    // PLAIN stands first and SCRAM-SHA-256-PLUS seventh, so a choice that followed the server's
    // order would fail the first case.
    const Names all = {"PLAIN",         "LOGIN",       "CRAM-MD5",           "SCRAM-SHA-1",
                       "SCRAM-SHA-1-PLUS", "SCRAM-SHA-256", "SCRAM-SHA-256-PLUS", "XOAUTH2",
                       "OAUTHBEARER",   "USER",        "APOP"};
    // Taking the winner away shows the ranking. In the clear, PLAIN, CRAM-MD5, USER and APOP give
    // CRAM-MD5; without CRAM-MD5 they give APOP, and without APOP too they give USER. A PLUS name
    // counts only when binding is available, else its plain form wins. USER is also the answer
    // when nothing offered is usable, even if the server did not list it.
    const Case cases[] = {
        {all, true, true, "SCRAM-SHA-256-PLUS"},
        {all, true, false, "SCRAM-SHA-256"},
        {all, false, false, "SCRAM-SHA-256"},
        {{"SCRAM-SHA-1-PLUS", "SCRAM-SHA-1", "PLAIN", "USER"}, true, true, "SCRAM-SHA-1-PLUS"},
        {{"SCRAM-SHA-1-PLUS", "SCRAM-SHA-1", "PLAIN", "USER"}, true, false, "SCRAM-SHA-1"},
        {{"PLAIN", "LOGIN", "CRAM-MD5", "USER", "APOP"}, true, true, "PLAIN"},
        {{"LOGIN", "CRAM-MD5", "USER"}, true, true, "LOGIN"},
        // In the clear PLAIN and LOGIN are no better than USER and PASS.
        {{"PLAIN", "LOGIN", "USER"}, false, false, "USER"},
        {{"PLAIN", "CRAM-MD5", "USER", "APOP"}, false, false, "CRAM-MD5"},
        {{"PLAIN", "USER", "APOP"}, false, false, "APOP"},
        // Over TLS CRAM-MD5 and APOP add nothing to PLAIN, and are not used.
        {{"CRAM-MD5", "USER", "APOP"}, true, true, "USER"},
        // A token is never taken for a password.
        {{"XOAUTH2", "OAUTHBEARER"}, true, true, "USER"},
        {{}, false, false, "USER"},
        {{"SCRAM-SHA-256-PLUS"}, false, false, "USER"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseLoginMechanism(c.offered, c.tls, c.binding, ""), c.chosen)
            << c.offered.size() << " offered, tls " << c.tls;
    }
}

// A name given by the caller overrides the ranking: PLAIN is accepted in the clear, and USER is
// accepted although SCRAM-SHA-256 is offered. If the named mechanism cannot be used, the call
// throws and does not fall back to another.
TEST(LoginChoice, ANamedMechanismIsUsedOnlyWhenItCanBe) {
    struct Case {
        Names offered;
        bool tls;
        bool binding;
        std::string named;
        std::string chosen;  // empty: refused
        // Compared only in the refused rows; the accepted ones leave it value-initialized.
        Why why;
    };
    // The refusals differ by the first condition that fails. SCRAM-SHA-256-PLUS with neither TLS
    // nor binding reports NeedsTls, so NoBinding is left for a connection that has TLS. USER gets
    // no special treatment here: when only PLAIN is offered it is NotOffered, unlike in the free
    // choice.
    const Case cases[] = {
        {{"PLAIN", "USER"}, false, false, "PLAIN", "PLAIN", {}},
        {{"SCRAM-SHA-256", "USER"}, true, true, "USER", "USER", {}},
        {{"XOAUTH2"}, true, true, "XOAUTH2", "XOAUTH2", {}},
        {{"USER", "APOP"}, false, false, "APOP", "APOP", {}},
        {{"SCRAM-SHA-256-PLUS"}, true, true, "SCRAM-SHA-256-PLUS", "SCRAM-SHA-256-PLUS", {}},
        {{"PLAIN", "USER"}, true, true, "XOAUTH2", "", Why::NotOffered},
        {{"PLAIN"}, true, true, "USER", "", Why::NotOffered},
        {{"USER"}, false, false, "APOP", "", Why::NotOffered},
        {{"SCRAM-SHA-256-PLUS"}, false, false, "SCRAM-SHA-256-PLUS", "", Why::NeedsTls},
        {{"SCRAM-SHA-1-PLUS"}, true, false, "SCRAM-SHA-1-PLUS", "", Why::NoBinding},
    };
    for (const Case& c : cases) {
        if (!c.chosen.empty()) {
            EXPECT_EQ(ChooseLoginMechanism(c.offered, c.tls, c.binding, c.named), c.chosen);
            continue;
        }
        try {
            ChooseLoginMechanism(c.offered, c.tls, c.binding, c.named);
            // Reached only if the call returns. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << c.named << " was not refused";
        } catch (const CLoginChoiceException& e) {
            EXPECT_EQ(e.m_why, c.why) << c.named;
            EXPECT_EQ(e.m_strNamed, c.named);
            EXPECT_EQ(e.m_offered, c.offered);
        }
    }
}

TEST(LoginChoice, ApopDigestIsTheOneOfRfc1939) {
    EXPECT_EQ(ApopTimestamp("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>"),
              "<1896.697170952@dbc.mtview.ca.us>");
    // The digest takes the timestamp with its angle brackets, just as ApopTimestamp returns it.
    // Without them the MD5 would differ.
    EXPECT_EQ(ApopDigest("<1896.697170952@dbc.mtview.ca.us>", "tanstaaf"),
              "c4c9334bac560ecc979e58001b3e22fb");
}

// Both response builders return raw bytes with \x01 separators, and base64 is a separate step. In
// the user name the equals sign is escaped as well as the comma, so us,er=x becomes us=2Cer=3Dx.
// The expected literal is split before auth because a is a hex digit, and \x01a would be read as
// the single byte 0x1A.
TEST(LoginChoice, OAuthMessages) {
    // The example of Google's XOAUTH2 documentation.
    EXPECT_EQ(Base64Encode(XOAuth2Response("someuser@example.com",
                                           "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg")),
              "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNS"
              "bGNrQmhkSFJoZG1semRHRXVZMjl0Q2cBAQ==");
    // RFC 7628 section 4.1, with the user named and a comma in it escaped.
    EXPECT_EQ(OAuthBearerResponse("us,er=x", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==",
                                  "server.example.com", 143),
              "n,a=us=2Cer=3Dx,\x01host=server.example.com\x01port=143\x01"
              "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01");
    EXPECT_EQ(OAuthErrorSummary(
                  R"({"status":"invalid_token","scope":"example_scope","openid-configuration":"x"})"),
              "status=invalid_token, scope=example_scope");
    // The status may be a bare JSON number as well as a string; schemes is left out of the
    // summary.
    EXPECT_EQ(OAuthErrorSummary(R"({"status": 401, "schemes":"bearer"})"), "status=401");
    // Text that is not JSON is passed on as it is, except that the control byte becomes a question
    // mark.
    EXPECT_EQ(OAuthErrorSummary("not json\x01"), "not json?");
}

TEST(LoginChoice, Base64IsStrict) {
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    // AAE= decodes to the bytes 0 and 1, so the expected string needs an explicit length or it
    // would end at the NUL. The refused texts have missing padding, a lone character that holds
    // only 6 bits, a space, data after the padding, or a character outside the alphabet.
    const Case cases[] = {
        {"", true, ""},         {"Zg==", true, "f"},      {"Zm8=", true, "fo"},
        {"Zm9v", true, "foo"},  {"AAE=", true, std::string("\0\1", 2)},
        {"Zg=", false, ""},     {"Zg", false, ""},        {"Z===", false, ""},
        {"Zm9v Zg==", false, ""}, {"Zg==Zg==", false, ""}, {"Zm9*", false, ""},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused text leaves the output untouched, and that decoding the
        // empty text does clear it.
        std::string out = "unchanged";
        EXPECT_EQ(Base64Decode(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.bytes : "unchanged") << c.text;
    }
    EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
}

}  // namespace
