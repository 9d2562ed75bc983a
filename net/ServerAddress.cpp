/*
 * Turns the text of a server setting into a CServerAddress: transport, host, port and the optional
 * login mechanism and trust pin. ParseServerAddress cuts the text from the outside in: blanks,
 * then the parameters after "?", then the scheme, and what remains goes to ParseAuthority as host
 * and port. The pieces are views into the caller's string, and the results collect in a local
 * address that is copied out only when everything parsed. Parameter faults come with an
 * explanation in Shift_JIS; other faults only give false.
 */
#include "net/ServerAddress.h"

#include <arpa/inet.h>

#include <cctype>
#include <string_view>

#include "mail/CodePage.h"

namespace {

constexpr unsigned short kPop3Port = 110;
constexpr unsigned short kPop3sPort = 995;

// Only text is folded to lower case, so prefix must be given in lower case. The folding covers
// ASCII letters and does not depend on the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool ParsePort(std::string_view text, unsigned short& port) {
    // Five digits at most keep value at 99999 or less, so it cannot overflow before the range
    // check. "00110" passes as 110, "000110" is refused, and so is the empty port of "host:".
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

// An IPv6 address, optionally with a zone ("fe80::1%eth0").
bool IsIpv6Literal(std::string_view text) {
    // inet_pton does not take a zone, so it is split off and only its characters are checked, not
    // whether such an interface exists. "fe80::1%" fails for its empty zone; without "%" the whole
    // text is the address.
    std::string_view address = text.substr(0, text.find('%'));
    if (address.size() < text.size()) {
        std::string_view zone = text.substr(address.size() + 1);
        if (zone.empty()) return false;
        for (char c : zone) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-' || c == '_';
            if (!ok) return false;
        }
    }
    in6_addr binary{};
    // Only the validity counts and the binary form is discarded. The copy is needed because a
    // string_view is not zero-terminated.
    return ::inet_pton(AF_INET6, std::string(address).c_str(), &binary) == 1;
}

// A name or an IPv4 address: no white space, control characters, user
// information, path or brackets.
bool IsPlainHost(std::string_view host) {
    // Colons are not looked for, since ParseAuthority has dealt with them before it calls this.
    // Bytes from 0x80 up pass.
    if (host.empty()) return false;
    for (char c : host) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
        if (c == '@' || c == '/' || c == '[' || c == ']' || c == '\\') return false;
    }
    return true;
}

// host, host:port, [IPv6], [IPv6]:port or, when bareIpv6 allows it, a bare
// IPv6 address.
bool ParseAuthority(std::string_view text, bool bareIpv6, CServerAddress& address) {
    std::string_view host;
    std::string_view portText;
    bool hasPort = false;
    if (text.starts_with('[')) {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        // The host is kept without its brackets: "[::1]:995" has close at 4 and gives host "::1"
        // and port text "995".
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            portText = rest.substr(1);
            hasPort = true;
        }
        if (!IsIpv6Literal(host)) return false;
    } else {
        size_t colon = text.find(':');
        // A second colon means that the text can only be an IPv6 address, so all of it is the host
        // and no port can be given in this form.
        if (colon != std::string_view::npos &&
            text.find(':', colon + 1) != std::string_view::npos) {
            if (!bareIpv6 || !IsIpv6Literal(text)) return false;
            host = text;
        } else if (colon != std::string_view::npos) {
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
            hasPort = true;
        } else {
            host = text;
        }
        if (!IsPlainHost(host)) return false;
    }
    // Without a port the default that the caller put into m_nPort stays.
    if (hasPort && !ParsePort(portText, address.m_nPort)) return false;
    address.m_strHost = std::string(host);
    return true;
}

// Must list the same names as kMechanismNames: this table decides what is accepted, the other is
// what the error message offers.
const char* const kMechanisms[] = {
    "USER",          "APOP",          "PLAIN",       "LOGIN",   "CRAM-MD5",
    "DIGEST-MD5",    "SCRAM-SHA-1",   "SCRAM-SHA-1-PLUS",       "SCRAM-SHA-256",
    "SCRAM-SHA-256-PLUS", "XOAUTH2",  "OAUTHBEARER",
};
constexpr char kMechanismNames[] =
    "USER, APOP, PLAIN, LOGIN, CRAM-MD5, DIGEST-MD5, SCRAM-SHA-1, SCRAM-SHA-1-PLUS, "
    "SCRAM-SHA-256, SCRAM-SHA-256-PLUS, XOAUTH2, OAUTHBEARER";
// A value is shown in an error up to this many bytes.
constexpr size_t kMaxShownValue = 80;

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes %XX escapes; false for a "%" without two hex digits after it.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside text: in "%41" i + 2 is 2 and the size 3, while "%4" is
        // refused.
        if (i + 2 >= text.size()) return false;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// A value for an error text: printable ASCII, cut.
std::string Shown(std::string_view value) {
    std::string shown;
    // Each byte outside printable ASCII becomes its own "?", so a character of three UTF-8 bytes
    // shows as three. This also keeps the cut from leaving half a character in the message.
    for (unsigned char c : value.substr(0, kMaxShownValue)) {
        shown += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    if (value.size() > kMaxShownValue) shown += "...";
    return shown;
}

// "sha256:AB:CD:..." or "ABCD..." (64 hex digits, colons between pairs
// allowed) as 32 bytes.
bool ParseFingerprint(std::string_view text, std::string& digest) {
    // The prefix must go first, as its own colon and letters would fail the checks below.
    if (StartsWithNoCase(text, "sha256:")) text.remove_prefix(7);
    else if (StartsWithNoCase(text, "sha-256:")) text.remove_prefix(8);
    std::string hex;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ':') {
            // Only between two pairs.
            if (hex.empty() || hex.size() % 2 != 0 || i + 1 == text.size() || text[i + 1] == ':') {
                return false;
            }
            continue;
        }
        if (HexDigit(text[i]) < 0) return false;
        hex += text[i];
    }
    if (hex.size() != 64) return false;
    digest.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Two digits make one raw byte, "AB" giving 10 * 16 + 11 = 171. The digest may therefore
        // hold zero bytes and must be handled by its length.
        digest += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
    }
    return true;
}

// Returns false in every case so that callers can write "return Fail(...)"; a caller that wants no
// text passes a null error.
bool Fail(std::string* error, const std::string& utf8) {
    if (error) *error = Utf8ToSjis(utf8);
    return false;
}

// The parameters after "?": name=value pairs joined with "&".
bool ParseParameters(std::string_view text, CServerAddress& address, std::string* error) {
    bool seenAuth = false, seenFingerprint = false, seenCa = false;
    for (;;) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        // The split at "&" and at the first "=" comes before the unescaping, so a value may hold a
        // plain "=" and, written as %26, an "&".
        const size_t equals = pair.find('=');
        const std::string name = Upper(pair.substr(0, equals));
        std::string value;
        // An empty pair ends up here too, so "host?" and a trailing "&" are refused.
        if (equals == std::string_view::npos || name.empty()) {
            return Fail(error, "POPサーバーの指定のパラメータ「" + Shown(pair) +
                                   "」は 名前=値 の形ではありません");
        }
        if (!Unescape(pair.substr(equals + 1), value)) {
            return Fail(error, "POPサーバーの指定のパラメータ " + Shown(name) +
                                   " の値に正しくない%エスケープがあります");
        }
        bool* seen = name == "AUTH" ? &seenAuth
                     : name == "FINGERPRINT" ? &seenFingerprint
                     : name == "CA"          ? &seenCa
                                             : nullptr;
        if (seen == nullptr) {
            return Fail(error, "POPサーバーの指定に知らないパラメータ「" + Shown(name) +
                                   "」があります (使えるのは auth, fingerprint, ca です)");
        }
        // A repeated parameter is refused rather than letting the last one win, so that a pin
        // cannot be replaced unnoticed further along the setting.
        if (*seen) {
            return Fail(error, "POPサーバーの指定にパラメータ " + Shown(name) + " が二度あります");
        }
        *seen = true;
        if (name == "AUTH") {
            address.m_strAuth = Upper(value);
            if (!IsLoginMechanismName(address.m_strAuth)) {
                return Fail(error, "auth=" + Shown(value) + " のログイン方式は使えません (使えるのは " +
                                       std::string(kMechanismNames) + ")");
            }
        } else if (name == "FINGERPRINT") {
            if (!ParseFingerprint(value, address.m_strFingerprint)) {
                return Fail(error, "fingerprint=" + Shown(value) +
                                       " が正しくありません (sha256: と16進64桁で指定します。"
                                       "openssl x509 -fingerprint -sha256 の表示のままでも使えます)");
            }
        } else {
            // %00 can put a NUL into the value, which would cut the path short when used as a C
            // string. The file itself is not opened here.
            if (value.empty() || value.find('\0') != std::string::npos) {
                return Fail(error, "ca= にはCA証明書のファイル(PEM)のパスを指定してください");
            }
            address.m_strCaFile = value;
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    // Checked after the loop so that the order of the two parameters does not matter.
    if (seenFingerprint && seenCa) {
        return Fail(error, "fingerprint と ca は同時に指定できません。"
                           "fingerprint はその証明書だけを、ca はそのCAが発行した証明書を受け入れます");
    }
    return true;
}

}  // namespace

const char* LoginMechanismNames() { return kMechanismNames; }

// The comparison is exact, so name must already be in upper case, as ParseParameters makes it.
bool IsLoginMechanismName(const std::string& name) {
    for (const char* known : kMechanisms) {
        if (name == known) return true;
    }
    return false;
}

bool ParseServerAddress(const std::string& setting, CServerAddress& out, std::string* error) {
    std::string_view text = TrimBlanks(setting);
    CServerAddress address;
    address.m_nPort = kPop3Port;
    // The parameters go first, so that a "://" or a colon inside a value is not mistaken for part
    // of the scheme or the address.
    const size_t question = text.find('?');
    if (question != std::string_view::npos) {
        if (!ParseParameters(text.substr(question + 1), address, error)) return false;
        text = text.substr(0, question);
    }
    bool hasScheme = true;
    if (StartsWithNoCase(text, "pop3://")) {
        text.remove_prefix(7);
        address.m_transport = CServerAddress::Transport::Stls;
    } else if (StartsWithNoCase(text, "pop3s://")) {
        text.remove_prefix(8);
        address.m_transport = CServerAddress::Transport::Implicit;
        address.m_nPort = kPop3sPort;
    } else if (text.find("://") != std::string_view::npos) {
        // Any other scheme is refused here, before its colon could be read as the one in front of
        // a port.
        return false;
    } else {
        // Without a scheme the transport keeps the initial value CServerAddress gives it, and the
        // port stays 110 unless the setting names one.
        hasScheme = false;
    }
    // Just one slash is dropped, and only after a scheme; any further slash makes the host or port
    // invalid.
    if (hasScheme && text.ends_with('/')) text.remove_suffix(1);
    // After a scheme an IPv6 address needs its brackets, as in every URL:
    // "pop3s://2001:db8::1:995" would otherwise name the address ...:995.
    if (!ParseAuthority(text, !hasScheme, address)) return false;
    // The only write to out: after a refusal the caller still has its former address.
    out = address;
    return true;
}
