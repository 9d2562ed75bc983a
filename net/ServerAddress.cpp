#include "net/ServerAddress.h"

#include <arpa/inet.h>

#include <string_view>

namespace {

constexpr unsigned short kPop3Port = 110;
constexpr unsigned short kPop3sPort = 995;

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
    return ::inet_pton(AF_INET6, std::string(address).c_str(), &binary) == 1;
}

// A name or an IPv4 address: no white space, control characters, user
// information, path or brackets.
bool IsPlainHost(std::string_view host) {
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
    if (hasPort && !ParsePort(portText, address.m_nPort)) return false;
    address.m_strHost = std::string(host);
    return true;
}

}  // namespace

bool ParseServerAddress(const std::string& setting, CServerAddress& out) {
    std::string_view text = TrimBlanks(setting);
    CServerAddress address;
    address.m_nPort = kPop3Port;
    bool hasScheme = true;
    if (StartsWithNoCase(text, "pop3://")) {
        text.remove_prefix(7);
        address.m_transport = CServerAddress::Transport::Stls;
    } else if (StartsWithNoCase(text, "pop3s://")) {
        text.remove_prefix(8);
        address.m_transport = CServerAddress::Transport::Implicit;
        address.m_nPort = kPop3sPort;
    } else if (text.find("://") != std::string_view::npos) {
        return false;
    } else {
        hasScheme = false;
    }
    if (hasScheme && text.ends_with('/')) text.remove_suffix(1);
    // After a scheme an IPv6 address needs its brackets, as in every URL:
    // "pop3s://2001:db8::1:995" would otherwise name the address ...:995.
    if (!ParseAuthority(text, !hasScheme, address)) return false;
    out = address;
    return true;
}
