// Why a TLS handshake failed, and the text that tells the user what to do.
#pragma once

#include <string>

struct CTlsFailure {
    enum class Kind {
        Untrusted,       // the issuer is not in the trust store
        SelfSigned,      // the certificate (or its root) signed itself, not trusted
        OtherName,       // not issued for the host name or address asked for
        Expired,         // past its validity
        NotYetValid,     // before its validity
        BadCertificate,  // any other verification failure
        NotTls,          // the server answered without TLS (plain POP3 text)
        Closed,          // the connection ended during the handshake
        Timeout,         // no answer within the time-out
        OldProtocol,     // the server offers nothing from TLS 1.2 on
        Other,
    };

    Kind m_kind = Kind::Other;
    std::string m_strReason;        // OpenSSL's own words, kept for support
    std::string m_strHost;          // the host name or address that was asked for
    bool m_bHostIsAddress = false;  // m_strHost is an IP address
    bool m_bAfterStls = false;      // the handshake followed STLS on a plain connection
    // For OtherName: what the certificate was issued for, as its subject
    // alternative names list it ("DNS:mail.example.jp, IP:192.0.2.7"), and
    // the common name of its subject, which is never matched against.
    std::string m_strCertNames;
    std::string m_strCommonName;
    int m_nSocketError = 0;  // errno of a failed system call, else 0
};

// "TLS: <what happened and what to do, in Japanese> (<OpenSSL's reason>)",
// a CP932 text.
std::string TlsFailureText(const CTlsFailure& failure);
