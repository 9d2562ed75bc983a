// Why a TLS handshake failed, and the text that tells the user what to do.
#pragma once

#include <string>
#include <utility>

#include "net/BlockingSocketException.h"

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
        PinMismatch,     // not the certificate ?fingerprint= pinned
        CaFileUnusable,  // the ?ca= file cannot be read or holds no certificate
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
    bool m_bCaPinned = false;  // ?ca= replaced the system's trust store
    std::string m_strCaFile;   // for CaFileUnusable: the file named

    // The server certificate, when it was received and refused: subject
    // and issuer (RFC 2253, ASCII), its validity (UTC, "2026-12-20
    // 16:04:25") and its SHA-256 fingerprint as openssl x509 -fingerprint
    // prints it ("AB:CD:...").
    struct Certificate {
        std::string m_strSubject;
        std::string m_strIssuer;
        std::string m_strNotBefore;
        std::string m_strNotAfter;
        std::string m_strFingerprint;
        bool Known() const { return !m_strFingerprint.empty(); }
    } m_certificate;
};

// A failed TLS handshake: the text of TlsFailureText (with whatever the
// layers above put before it) and the failure itself, so that a box can say
// more than the text's room allows (the certificate's details).
class CTlsException : public CBlockingSocketException {
public:
    CTlsException(std::string text, CTlsFailure failure)
        : CBlockingSocketException(std::move(text), failure.m_nSocketError),
          m_failure(std::move(failure)) {}
    const CTlsFailure& Failure() const { return m_failure; }

private:
    CTlsFailure m_failure;
};

// "TLS: <what happened and what to do, in Japanese> (<OpenSSL's reason>)",
// a CP932 text.
std::string TlsFailureText(const CTlsFailure& failure);
