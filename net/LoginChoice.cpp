/*
 * Works out which login mechanisms a server offers and picks one. OfferedMechanisms turns the
 * capability lines and the greeting into a list of upper-case names, and ChooseLoginMechanism
 * takes that list with the state of the connection. A name given by the user is either usable or
 * an exception; without one, the first usable entry of a fixed preference list wins, with USER as
 * the last resort. Names are compared exactly, so they must be upper-cased beforehand.
 */
#include "net/LoginChoice.h"

#include <gsasl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "mail/CodePage.h"

namespace {

// A server lists at most this many SASL mechanisms; later ones are dropped.
constexpr size_t kMaxMechanisms = 64;
// RFC 4422: 1 to 20 characters of A-Z, 0-9, "-" and "_".
constexpr size_t kMaxMechanismName = 20;
constexpr size_t kMaxTimestamp = 256;

// The order is the preference, since the first usable entry is taken. CRAM-MD5 and APOP are
// absent, so over TLS they are used only when named.
const char* const kOverTls[] = {"SCRAM-SHA-256-PLUS", "SCRAM-SHA-256", "SCRAM-SHA-1-PLUS",
                                "SCRAM-SHA-1",        "PLAIN",         "LOGIN"};
// PLAIN and LOGIN are left out, so without TLS they are used only when named. The -PLUS names are
// missing because they bind to a TLS channel.
const char* const kInTheClear[] = {"SCRAM-SHA-256", "SCRAM-SHA-1", "CRAM-MD5", "APOP"};

bool IsMechanismName(const std::string& name) {
    if (name.empty() || name.size() > kMaxMechanismName) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, so no separate step is needed after the loop: "sasl
    // plain" gives SASL and PLAIN.
    for (char c : line + " ") {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            // The cast matters because toupper is undefined for negative char values, which bytes
            // above 0x7F can be.
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return words;
}

bool Has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool IsPlus(const std::string& mechanism) { return mechanism.ends_with("-PLUS"); }

bool IsOAuth(const std::string& mechanism) {
    return mechanism == "XOAUTH2" || mechanism == "OAUTHBEARER";
}

// Asks the installed library through a context made for this one question. A failed gsasl_init
// counts as not having the mechanism.
bool GsaslHasClient(const std::string& mechanism) {
    Gsasl* context = nullptr;
    if (gsasl_init(&context) != GSASL_OK) return false;
    const bool has = gsasl_client_support_p(context, mechanism.c_str()) != 0;
    gsasl_done(context);
    return has;
}

}  // namespace

// The base class is initialised before the members, so named is still whole when the message is
// built and is moved only afterwards. NeedsTls and NoBinding share the last text.
CLoginChoiceException::CLoginChoiceException(Why why, std::string named,
                                             std::vector<std::string> offered)
    : CBlockingSocketException(Utf8ToSjis("CPop3::Authenticate()\n auth=") + named +
                               Utf8ToSjis(why == Why::NotOffered ? " はサーバーが提供していません"
                                          : why == Why::NotInThisBuild
                                              ? " はこのシステムのGNU SASLにありません"
                                              : " はチャネルバインディングのあるTLS接続でだけ使えます")),
      m_why(why),
      m_strNamed(std::move(named)),
      m_offered(std::move(offered)) {}

std::vector<std::string> OfferedMechanisms(const CCapabilities& capabilities, bool capaAnswered,
                                           const std::string& greeting) {
    std::vector<std::string> offered;
    for (const std::string& line : capabilities.Lines()) {
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0] != "SASL") continue;
        for (size_t i = 1; i < words.size() && offered.size() < kMaxMechanisms; ++i) {
            // USER and APOP are skipped here because in this list they stand for the separate POP3
            // logins, which are added below on their own evidence. Duplicates are dropped,
            // including those from a second SASL line.
            if (IsMechanismName(words[i]) && !Has(offered, words[i]) && words[i] != "USER" &&
                words[i] != "APOP") {
                offered.push_back(words[i]);
            }
        }
    }
    if (!capaAnswered || capabilities.Has("USER")) offered.push_back("USER");
    if (!ApopTimestamp(greeting).empty()) offered.push_back("APOP");
    return offered;
}

std::string ApopTimestamp(const std::string& greeting) {
    const size_t open = greeting.find('<');
    if (open == std::string::npos) return {};
    const size_t close = greeting.find('>', open);
    // The length counts both brackets. A greeting "+OK ready <12.34@host>" gives "<12.34@host>".
    if (close == std::string::npos || close - open + 1 > kMaxTimestamp) return {};
    const std::string stamp = greeting.substr(open, close - open + 1);
    const bool printable = std::all_of(stamp.begin(), stamp.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    if (!printable || stamp.find('@') == std::string::npos) return {};
    return stamp;
}

bool CanLogInWith(const std::string& mechanism) {
    if (mechanism == "USER" || mechanism == "APOP" || IsOAuth(mechanism)) return true;
    return GsaslHasClient(mechanism);
}

std::string ChooseLoginMechanism(const std::vector<std::string>& offered, bool tls,
                                 bool channelBinding, const std::string& named) {
    using Why = CLoginChoiceException::Why;
    if (!named.empty()) {
        // The checks run from the server to the connection to the library, so the exception names
        // the first obstacle met in that order.
        if (!Has(offered, named)) throw CLoginChoiceException(Why::NotOffered, named, offered);
        if (IsPlus(named) && !tls) throw CLoginChoiceException(Why::NeedsTls, named, offered);
        if (IsPlus(named) && !channelBinding) {
            throw CLoginChoiceException(Why::NoBinding, named, offered);
        }
        if (!CanLogInWith(named)) throw CLoginChoiceException(Why::NotInThisBuild, named, offered);
        return named;
    }
    // The parameter is generic because the two lists are arrays of different lengths and so of
    // different types.
    auto choose = [&](const auto& order) -> std::string {
        for (const char* mechanism : order) {
            if (!Has(offered, mechanism)) continue;
            // Without a binding a -PLUS entry is passed over, not an error: if the server offers
            // SCRAM-SHA-256-PLUS and PLAIN over TLS, PLAIN is chosen, provided GNU SASL has it.
            if (IsPlus(mechanism) && !channelBinding) continue;
            if (CanLogInWith(mechanism)) return mechanism;
        }
        return {};
    };
    const std::string chosen = tls ? choose(kOverTls) : choose(kInTheClear);
    return chosen.empty() ? "USER" : chosen;
}
