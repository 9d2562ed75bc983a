// Why a TLS handshake failed, and the text that tells the user what to do.
#pragma once

#include <string>

struct CTlsFailure {
    enum class Kind {
        Untrusted,       // the issuer is not in the trust store
        SelfSigned,      // the certificate (or its root) signed itself, not trusted
        OtherName,       // issued for another host name or address
        Expired,         // past its validity
        NotYetValid,     // before its validity
        BadCertificate,  // any other verification failure
        NotTls,          // the server answered without TLS (a plain POP3 greeting)
        Closed,          // the connection ended during the handshake
        Timeout,         // no answer within the time-out
        OldProtocol,     // the server offers nothing from TLS 1.2 on
        Other,
    };

    Kind m_kind = Kind::Other;
    std::string m_strReason;    // OpenSSL's own words, kept for support
    std::string m_strHost;      // the host name or address that was asked for
    std::string m_strCertName;  // for OtherName: the certificate's first name, if known
    int m_nSocketError = 0;     // errno of a failed system call, else 0
};

// "TLS: <what happened and what to do, in Japanese> (<OpenSSL's reason>)",
// a CP932 text.
std::string TlsFailureText(const CTlsFailure& failure);
