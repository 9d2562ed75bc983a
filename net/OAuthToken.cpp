/*
 * Logs in to a POP3 server with an OAuth2 access token. OAuthLogIn builds the response for XOAUTH2
 * or OAUTHBEARER, sends it with the AUTH command or after an empty challenge, and then follows the
 * replies until the login is accepted or fails. If the server answers with an error challenge, its
 * JSON is condensed by OAuthErrorSummary and noted on the CPop3 object, and the exchange is
 * completed so that the server can give its final answer.
 */
#include "net/OAuthToken.h"

#include <algorithm>

#include "mail/CodePage.h"
#include "net/Base64.h"

namespace {

// RFC 5034: an AUTH command with its initial response within 255 octets.
constexpr size_t kMaxAuthCommand = 255;
constexpr size_t kMaxSummary = 200;

// RFC 5801 saslname: "," and "=" escaped.
std::string SaslName(const std::string& name) {
    // The comma separates fields in the header this name goes into, and "=" starts an escape, so
    // "a,b=c" becomes "a=2Cb=3Dc".
    std::string escaped;
    for (char c : name) {
        if (c == ',') escaped += "=2C";
        else if (c == '=') escaped += "=3D";
        else escaped += c;
    }
    return escaped;
}

// Works byte by byte, so a multi-byte character shows as several question marks. The "..." comes
// on top of limit.
std::string Printable(std::string_view text, size_t limit) {
    std::string shown;
    for (unsigned char c : text.substr(0, limit)) {
        shown += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    if (text.size() > limit) shown += "...";
    return shown;
}

// The string value of "key" in a flat JSON object; empty when there is none.
std::string JsonString(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\"";
    size_t at = json.find(quoted);
    if (at == std::string::npos) return {};
    at = json.find_first_not_of(" \t\r\n", at + quoted.size());
    if (at == std::string::npos || json[at] != ':') return {};
    at = json.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string::npos) return {};
    if (json[at] != '"') {
        // A number or a word ("status": 401).
        const size_t end = json.find_first_of(",} \t\r\n", at);
        return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    std::string value;
    for (size_t i = at + 1; i < json.size(); ++i) {
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // value.
        if (json[i] == '\\' && i + 1 < json.size()) {
            value += json[++i];
        } else if (json[i] == '"') {
            return value;
        } else {
            value += json[i];
        }
    }
    // A string without its closing quote counts as no value at all.
    return {};
}

}  // namespace

std::string XOAuth2Response(const std::string& user, const std::string& token) {
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the "a" of "auth" is one.
    return "user=" + user + "\x01" "auth=Bearer " + token + "\x01\x01";
}

std::string OAuthBearerResponse(const std::string& user, const std::string& token,
                                const std::string& host, int port) {
    // The leading "n" says that the client does not use channel binding. Only the user name is
    // escaped; the later fields are ended by \x01 instead of a comma.
    return "n,a=" + SaslName(user) + ",\x01" "host=" + host + "\x01" "port=" +
           std::to_string(port) + "\x01" "auth=Bearer " + token + "\x01\x01";
}

std::string OAuthErrorSummary(const std::string& json) {
    const std::string status = JsonString(json, "status");
    // Without a status the raw text is shown instead. With {"status":"401","scope":"mail"} the
    // summary is "status=401, scope=mail".
    if (status.empty()) return Printable(json, kMaxSummary);
    std::string summary = "status=" + status;
    if (const std::string scope = JsonString(json, "scope"); !scope.empty()) {
        summary += ", scope=" + scope;
    }
    return Printable(summary, kMaxSummary);
}

void OAuthLogIn(CPop3& pop3, const std::string& mechanism, const std::string& user,
                const std::string& token, const std::string& host, int port) {
    pop3.BeginLogin(mechanism);
    const std::string check = "CPop3::Authenticate(" + mechanism + ")";
    // Spaces and control characters are refused before the AUTH line is sent; a \x01 inside the
    // token would end its field early.
    const bool plainToken = !token.empty() && std::none_of(token.begin(), token.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
    if (!plainToken) {
        throw CBlockingSocketException(
            check + Utf8ToSjis("\n アクセストークンが空か、スペースや制御文字を含んでいます"));
    }
    const bool bearer = mechanism == "OAUTHBEARER";
    const std::string initial = Base64Encode(bearer ? OAuthBearerResponse(user, token, host, port)
                                                    : XOAuth2Response(user, token));
    std::string command = "AUTH " + mechanism;
    const bool inCommand = command.size() + 1 + initial.size() <= kMaxAuthCommand;
    if (inCommand) command += " " + initial;
    pop3.SendLoginLine(command);
    // False means that the response was too long for the command line and waits for the server's
    // empty challenge.
    bool initialSent = inCommand;
    bool errorAnswered = false;
    for (;;) {
        std::string data;
        switch (pop3.ReadLoginReply(&data)) {
            case CPop3::LoginReply::Ok:
                // Once an error challenge has been answered only a refusal fits the protocol, so
                // an acceptance is treated as a broken exchange.
                if (errorAnswered) {
                    pop3.BrokenLogin(check, Utf8ToSjis("トークンを拒否した後にログインを認めました"));
                }
                pop3.EndLogin();
                return;
            case CPop3::LoginReply::Refused:
                pop3.RefusedLogin(check);
            case CPop3::LoginReply::Challenge:
                break;
        }
        // An empty challenge before the response has gone out is the server's invitation to send
        // it.
        if (!initialSent && data.empty()) {
            initialSent = true;
            pop3.SendLoginLine(initial);
            continue;
        }
        std::string error;
        // Past this point a challenge must be the first error report. A second one, text arriving
        // before the response was sent, or data that is not Base64 breaks the exchange.
        if (errorAnswered || !initialSent || !Base64Decode(data, error)) {
            pop3.BrokenLogin(check, "+ " + Printable(data, kMaxSummary));
        }
        // The token was refused: the error, then the answer that ends the
        // exchange, after which the server says -ERR.
        pop3.NoteTokenError(OAuthErrorSummary(error));
        errorAnswered = true;
        // OAUTHBEARER ends the failed exchange with a single \x01, sent as "AQ=="; XOAUTH2 ends it
        // with an empty line.
        pop3.SendLoginLine(bearer ? Base64Encode("\x01") : "");
    }
}
