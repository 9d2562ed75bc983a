/*
 * Runs the client side of TLS 1.2 or later over a given descriptor. The constructor fixes what is
 * trusted (a pinned digest, a CA file or the system's store) and which host must match; Handshake
 * is then repeated until it is Done, after which Read and Write carry the data. While the
 * handshake runs, the verification callbacks note a refused certificate in m_failure, and
 * Translate turns OpenSSL's errors into a Status and completes that record. A fatal error also
 * sets m_bFatal, which keeps Shutdown from sending anything.
 */
#include "net/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "mail/CodePage.h"
#include "net/BlockingSocketException.h"
#include "net/NoSignalBio.h"

namespace {

using Kind = CTlsFailure::Kind;

// Longer names, and lists of names, are cut, so that the message keeps the
// host asked for and OpenSSL's reason within the 199 bytes of an exception
// text.
constexpr size_t kMaxCertName = 40;
constexpr size_t kMaxCertNames = 56;

// An IPv4 or IPv6 address in numeric form (without an IPv6 zone).
bool IsIpLiteral(const std::string& text) {
    // in6_addr is the larger of the two results, so one buffer serves both attempts.
    unsigned char binary[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, text.c_str(), binary) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), binary) == 1;
}

// An empty result means OpenSSL queued no error; callers test for it and supply words of their
// own. A code without a text is shown by its number.
std::string ReasonOf(unsigned long code) {
    if (code == 0) return {};
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "error " + std::to_string(ERR_GET_REASON(code));
}

// Printable ASCII only, cut to kMaxCertName with "..." at the end.
std::string Printable(const unsigned char* data, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        // The length, not a NUL, ends the loop, so a NUL inside a name shows up as '?' rather than
        // cutting the name short.
        text += (data[i] >= 0x20 && data[i] < 0x7F) ? static_cast<char>(data[i]) : '?';
    }
    // The dots count towards the limit: a 45-byte name becomes its first 37 bytes plus "...", 40
    // in all.
    if (text.size() > kMaxCertName) text = text.substr(0, kMaxCertName - 3) + "...";
    return text;
}

// One subject alternative name as "DNS:<name>" or "IP:<address>"; empty for
// the kinds that never match a host (e-mail addresses, URIs, ...).
std::string AltName(const GENERAL_NAME* entry) {
    if (entry->type == GEN_DNS) {
        return "DNS:" + Printable(ASN1_STRING_get0_data(entry->d.dNSName),
                                  ASN1_STRING_length(entry->d.dNSName));
    }
    if (entry->type != GEN_IPADD) return {};
    int length = ASN1_STRING_length(entry->d.iPAddress);
    const unsigned char* bytes = ASN1_STRING_get0_data(entry->d.iPAddress);
    char text[INET6_ADDRSTRLEN] = "";
    // inet_ntop reads 4 or 16 bytes depending on the family, so an entry of another length must
    // not reach it.
    if (length != 4 && length != 16) return "IP:?";
    ::inet_ntop(length == 4 ? AF_INET : AF_INET6, bytes, text, sizeof text);
    return std::string("IP:") + text;
}

// The names and addresses the certificate covers, as "DNS:a, IP:b", cut
// after kMaxCertNames bytes with ", ..." for the rest.
std::string CertNames(X509* cert) {
    // The decoded list belongs to this function and is freed below. It is null when the
    // certificate has no such extension or it cannot be decoded; the result is then empty.
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    std::string list;
    for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
        std::string name = AltName(sk_GENERAL_NAME_value(names, i));
        if (name.empty()) continue;
        // The separator is not counted. With names of 20 bytes the second fits (20 + 20 = 40, the
        // list grows to 42), and the third does not (42 + 20 = 62 > 56), so ", ..." ends the list.
        // The first name is taken without this test.
        if (!list.empty() && list.size() + name.size() > kMaxCertNames) {
            list += ", ...";
            break;
        }
        list += (list.empty() ? "" : ", ") + name;
    }
    GENERAL_NAMES_free(names);
    return list;
}

// Empty when the subject has no common name; the lookup then returns a negative length.
std::string CommonName(X509* cert) {
    char common[256] = "";
    int length = X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, common,
                                           sizeof common);
    return length > 0 ? Printable(reinterpret_cast<const unsigned char*>(common), length) : "";
}

// Sorts X509_V_ERR_ codes into the kinds that have their own explanation. Codes not listed, a
// revoked certificate for instance, become BadCertificate, and the reason text still tells them
// apart.
Kind KindOfVerifyError(long error) {
    switch (error) {
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return Kind::SelfSigned;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return Kind::Untrusted;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return Kind::Expired;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return Kind::NotYetValid;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return Kind::OtherName;
        default:
            return Kind::BadCertificate;
    }
}

// Three ways to find no common version: the server chose one below our minimum, it refused ours
// with an alert, or no version was left to offer.
bool IsOldProtocolReason(int reason) {
    return reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
           reason == SSL_R_NO_PROTOCOLS_AVAILABLE;
}

// Text of a BIO, up to limit bytes; printable ASCII only.
std::string BioText(BIO* bio, size_t limit) {
    // The pointer leads into the BIO's own memory: it is not freed here and is valid only while
    // the BIO lives, hence the copy.
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text;
    for (long i = 0; i < length && text.size() < limit; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    // The dots come on top of the limit, so a name cut at 200 bytes yields 203.
    if (static_cast<size_t>(length) > limit) text += "...";
    return text;
}

// A name as RFC 2253 writes it, bytes beyond ASCII escaped.
std::string NameText(const X509_NAME* name) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) return {};
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
    std::string text = BioText(bio, 200);
    BIO_free(bio);
    return text;
}

std::string TimeText(const ASN1_TIME* time) {
    tm parts{};
    // A missing or unreadable time gives "?" so that the other details can still be shown.
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "?";
    char text[96];
    // tm counts years from 1900 and months from 0: 126 and 11 print as "2026-12".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// The SHA-256 digest of the certificate's DER form; empty when it cannot be had.
std::string Digest(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return {};
    // Built with an explicit length because a raw digest may contain zero bytes.
    return std::string(reinterpret_cast<char*>(digest), length);
}

// Two upper-case digits per byte, colons between bytes: 0xAB 0x0C gives "AB:0C". The loop variable
// is unsigned so that the shift yields an index from 0 to 15.
std::string ColonHex(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) text += ':';
        text += kHex[c >> 4];
        text += kHex[c & 15];
    }
    return text;
}

// For failures of the local preparation, before any handshake: it throws the plain socket
// exception, without a CTlsFailure. The reason is read before the queue is cleared.
[[noreturn]] void ThrowSetupFailure() {
    std::string reason = ReasonOf(ERR_peek_error());
    ERR_clear_error();
    std::string text = "TLS: " + Utf8ToSjis("TLSの準備に失敗しました");
    if (!reason.empty()) text += " (" + reason + ")";
    throw CBlockingSocketException(text);
}

}  // namespace

// Record types 20 to 24 followed by major version 3 pass. A single byte is judged by type alone. A
// handshake record (22, 3) passes; a POP3 greeting starting with '+' (43) does not.
bool StartsLikeTlsRecord(std::string_view bytes) {
    if (bytes.empty()) return false;
    auto type = static_cast<unsigned char>(bytes[0]);
    return type >= 20 && type <= 24 && (bytes.size() < 2 || bytes[1] == '\x03');
}

// Throws CTlsException for an unusable CA file and the plain socket exception for other setup
// failures. The callbacks keep the address of this object, so it must stay in place while the
// handshake runs.
CTlsSession::CTlsSession(int fd, const std::string& host, bool afterStls, const CTlsTrust& trust) {
    m_failure.m_strHost = host;
    m_failure.m_bAfterStls = afterStls;
    m_strPin = trust.m_strFingerprint;
    ERR_clear_error();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) ThrowSetupFailure();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // Partial writes let Write report fewer bytes than it was given. The second mode allows a
    // repeated write to pass the same data from a different address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &CTlsSession::VerifyCallback);
    // A pin takes precedence over a CA file. PinnedVerify replaces OpenSSL's whole chain check, so
    // VerifyCallback does not run in that case.
    if (!m_strPin.empty()) {
        // The pinned certificate is the trust: no chain, name or date counts.
        SSL_CTX_set_cert_verify_callback(context, &CTlsSession::PinnedVerify, this);
    } else if (!trust.m_strCaFile.empty()) {
        // Set before loading, because it also selects the wording for later verification failures.
        // The system's store is not loaded here, so only the CAs in this file count.
        m_failure.m_bCaPinned = true;
        if (SSL_CTX_load_verify_locations(context, trust.m_strCaFile.c_str(), nullptr) != 1) {
            m_failure.m_kind = Kind::CaFileUnusable;
            // The failure text expects this name in CP932, as it is inserted after the template's
            // conversion.
            m_failure.m_strCaFile = Utf8ToSjis(trust.m_strCaFile);
            m_failure.m_strReason = ReasonOf(ERR_peek_last_error());
            // When OpenSSL queued no error, the system's error text stands in.
            if (m_failure.m_strReason.empty()) m_failure.m_strReason = std::strerror(errno);
            ERR_clear_error();
            // The context is a raw pointer, so it has to be released by hand before the throw.
            SSL_CTX_free(context);
            throw CTlsException(TlsFailureText(m_failure), m_failure);
        }
    } else {
        // A trust store that cannot be read leaves it empty: verification then fails.
        SSL_CTX_set_default_verify_paths(context);
    }
    m_pSsl.reset(SSL_new(context));
    SSL_CTX_free(context);  // the connection holds its own reference
    if (!m_pSsl) ThrowSetupFailure();
    SSL* ssl = m_pSsl.get();
    // VerifyCallback is static and receives no user argument; it finds this object through the
    // application data.
    SSL_set_app_data(ssl, this);

    // Only the subject alternative names count, never the subject's common
    // name (RFC 9525), and a wildcard stands for a whole label.
    SSL_set_hostflags(ssl,
                      X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    // A zone is for local routing and no part of a certificate's address: "fe80::1%eth0" is
    // matched as "fe80::1". Without '%', find gives npos and the host stays whole.
    std::string address = host.substr(0, host.find('%'));
    m_failure.m_bHostIsAddress = IsIpLiteral(address);
    // An address is compared with the certificate's IP entries, and no server name is sent, since
    // that TLS extension carries host names only.
    if (m_failure.m_bHostIsAddress) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.c_str()) != 1) {
            ThrowSetupFailure();
        }
    } else {
        std::string name = host;
        // Certificates and the server name extension use names without the root dot. The length
        // test keeps a lone "." from becoming empty, which would switch off the name check.
        if (name.size() > 1 && name.back() == '.') name.pop_back();  // "example.com."
        if (SSL_set1_host(ssl, name.c_str()) != 1 ||
            SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) {
            ThrowSetupFailure();
        }
    }
    m_pBio = NewNoSignalBio(fd);
    if (m_pBio == nullptr) ThrowSetupFailure();
    // One BIO serves both directions and now belongs to the SSL object. m_pBio is only borrowed,
    // for a later look at the first bytes received.
    SSL_set_bio(ssl, m_pBio, m_pBio);
    // SSL_do_handshake fails unless the client or server role has been set.
    SSL_set_connect_state(ssl);
}

CTlsSession::~CTlsSession() = default;

// Keeps the first certificate noted: the fingerprint is filled in last, and once it is there
// further calls change nothing.
void CTlsSession::NoteCertificate(X509* cert) {
    CTlsFailure::Certificate& noted = m_failure.m_certificate;
    if (cert == nullptr || noted.Known()) return;
    noted.m_strSubject = NameText(X509_get_subject_name(cert));
    noted.m_strIssuer = NameText(X509_get_issuer_name(cert));
    noted.m_strNotBefore = TimeText(X509_get0_notBefore(cert));
    noted.m_strNotAfter = TimeText(X509_get0_notAfter(cert));
    noted.m_strFingerprint = ColonHex(Digest(cert));
}

// Accepts exactly the certificate whose raw SHA-256 digest equals the pin. A digest that could not
// be computed counts as a refusal.
int CTlsSession::PinnedVerify(X509_STORE_CTX* store, void* arg) {
    auto* self = static_cast<CTlsSession*>(arg);
    X509* cert = X509_STORE_CTX_get0_cert(store);
    const std::string digest = cert != nullptr ? Digest(cert) : std::string();
    if (!digest.empty() && digest == self->m_strPin) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    self->NoteCertificate(cert);
    // Without an error code here the verify result would not show a refusal, and
    // DescribeHandshakeFailure would miss the mismatch.
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// Only records, never overrules: a failed check returns 0, which ends the verification at the
// first error.
int CTlsSession::VerifyCallback(int preverifyOk, X509_STORE_CTX* store) {
    if (preverifyOk == 1) return 1;
    int error = X509_STORE_CTX_get_error(store);
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl != nullptr ? static_cast<CTlsSession*>(SSL_get_app_data(ssl)) : nullptr;
    // This is the server's own certificate, even when the error concerns an issuer further up the
    // chain.
    X509* cert = X509_STORE_CTX_get0_cert(store);
    if (self != nullptr) self->NoteCertificate(cert);
    // The certificate's names are needed only to explain a name mismatch.
    if (error != X509_V_ERR_HOSTNAME_MISMATCH && error != X509_V_ERR_IP_ADDRESS_MISMATCH) return 0;
    if (self != nullptr && cert != nullptr) {
        self->m_failure.m_strCertNames = CertNames(cert);
        self->m_failure.m_strCommonName = CommonName(cert);
    }
    return 0;
}

CTlsSession::Status CTlsSession::Handshake() {
    // SSL_get_error looks at the thread's error queue, so remains of an earlier call would distort
    // the result. errno is cleared for the same reason and saved right after the call, before
    // anything else can change it.
    ERR_clear_error();
    errno = 0;
    int result = SSL_do_handshake(m_pSsl.get());
    int savedErrno = errno;
    if (result == 1) {
        // From here on the end of data counts as the end of the conversation:
        // POP3 replies show by their own form whether they are complete.
        SSL_set_options(m_pSsl.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
        return Status::Done;
    }
    return Translate(result, savedErrno, true);
}

// count is written only with Done. WantRead and WantWrite ask the caller to wait for the
// descriptor and call again; either can occur, whichever way the data flows.
CTlsSession::Status CTlsSession::Read(char* area, int size, int* count) {
    ERR_clear_error();
    errno = 0;
    int result = SSL_read(m_pSsl.get(), area, size);
    int savedErrno = errno;
    if (result > 0) {
        *count = result;
        return Status::Done;
    }
    return Translate(result, savedErrno, false);
}

// Done may cover only part of length; the caller sends the remainder from count on. After WantRead
// or WantWrite the same data must be passed again.
CTlsSession::Status CTlsSession::Write(const char* data, int length, int* count) {
    ERR_clear_error();
    errno = 0;
    int result = SSL_write(m_pSsl.get(), data, length);
    int savedErrno = errno;
    if (result > 0) {
        *count = result;
        return Status::Done;
    }
    return Translate(result, savedErrno, false);
}

// Shared end of Handshake, Read and Write after an unsuccessful call. The two Want results and an
// orderly close leave the failure fields alone; the remaining cases record a reason and return
// Failed.
CTlsSession::Status CTlsSession::Translate(int result, int savedErrno, bool handshake) {
    int error = SSL_get_error(m_pSsl.get(), result);
    unsigned long code = ERR_peek_error();
    switch (error) {
        case SSL_ERROR_WANT_READ:
            return Status::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return Status::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            // close_notify is a normal end for data, but during the handshake it is a failure.
            if (!handshake) return Status::Closed;
            break;
        case SSL_ERROR_SYSCALL:
            // No error number: the peer ended the data without close_notify.
            if (!handshake && savedErrno == 0 && code == 0) return Status::Closed;
            break;
        default:
            break;
    }
    // A failed handshake ends the connection whatever the error was.
    m_bFatal = handshake || error == SSL_ERROR_SYSCALL || error == SSL_ERROR_SSL;
    if (handshake) {
        DescribeHandshakeFailure(error, code, savedErrno);
    } else {
        m_strReason = ReasonOf(code);
        // errno means something only for a failed system call. With neither an OpenSSL reason nor
        // an errno, the next line makes sure some text remains.
        m_nSocketError = error == SSL_ERROR_SYSCALL ? savedErrno : 0;
        if (m_strReason.empty() && m_nSocketError == 0) m_strReason = "TLS error";
    }
    ERR_clear_error();
    return Status::Failed;
}

// Goes from the most telling evidence to the least: the bytes received, the verify result, the end
// of the connection, then the protocol version. The order matters because OpenSSL reports plain
// text as a record error that says nothing about its cause.
void CTlsSession::DescribeHandshakeFailure(int sslError, unsigned long errorCode, int savedErrno) {
    CTlsFailure& failure = m_failure;
    failure.m_strReason = ReasonOf(errorCode);
    std::string firstBytes = NoSignalBioFirstBytes(m_pBio);
    // An empty string proves nothing about the server, so it passes on to the later tests.
    if (!firstBytes.empty() && !StartsLikeTlsRecord(firstBytes)) {
        failure.m_kind = Kind::NotTls;
        if (failure.m_strReason.empty()) failure.m_strReason = "no TLS record";
        return;
    }
    long verifyResult = SSL_get_verify_result(m_pSsl.get());
    if (ERR_GET_REASON(errorCode) == SSL_R_CERTIFICATE_VERIFY_FAILED && verifyResult != X509_V_OK) {
        // With a pin set, PinnedVerify is the sole judge, so its refusal is a mismatch whatever
        // the code.
        failure.m_kind = !m_strPin.empty() ? Kind::PinMismatch : KindOfVerifyError(verifyResult);
        if (failure.m_kind == Kind::PinMismatch) {
            failure.m_strReason = "certificate fingerprint mismatch";
            return;
        }
        // Names the precise cause in place of OpenSSL's general "certificate verify failed".
        failure.m_strReason = X509_verify_cert_error_string(verifyResult);
        return;
    }
    // The end shows in three forms: close_notify, a failed system call with an empty error queue,
    // or OpenSSL's own unexpected-EOF error. A connection reset falls under the second and keeps
    // its errno.
    bool endOfData = sslError == SSL_ERROR_ZERO_RETURN ||
                     (sslError == SSL_ERROR_SYSCALL && errorCode == 0) ||
                     ERR_GET_REASON(errorCode) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    if (endOfData) {
        failure.m_kind = Kind::Closed;
        failure.m_nSocketError = sslError == SSL_ERROR_SYSCALL ? savedErrno : 0;
        if (failure.m_nSocketError != 0) {
            failure.m_strReason = std::strerror(failure.m_nSocketError);
        } else if (failure.m_strReason.empty()) {
            failure.m_strReason = "unexpected eof while reading";
        }
        return;
    }
    failure.m_kind =
        IsOldProtocolReason(ERR_GET_REASON(errorCode)) ? Kind::OldProtocol : Kind::Other;
}

// OpenSSL knows no time limit and just keeps reporting WantRead, so the caller that gives up
// waiting has to record it.
void CTlsSession::MarkTimedOut() {
    m_failure.m_kind = Kind::Timeout;
    m_failure.m_strReason = "Receive timeout";
}

// Returns the bytes that tie a login to this TLS connection and names their type. The result is
// empty, with type untouched, before the handshake is finished or when the value cannot be had.
std::string CTlsSession::ChannelBinding(std::string* type) const {
    SSL* ssl = m_pSsl.get();
    if (!SSL_is_init_finished(ssl)) return {};
    // Before TLS 1.3, exported keys are unique to a connection only with the extended master
    // secret; otherwise the Finished message is used.
    if (SSL_version(ssl) >= TLS1_3_VERSION || SSL_get_extms_support(ssl) == 1) {
        static const char kLabel[] = "EXPORTER-Channel-Binding";
        unsigned char binding[32];
        // The label goes in without its terminating NUL; both ends must use identical bytes to get
        // the same value.
        if (SSL_export_keying_material(ssl, binding, sizeof binding, kLabel, sizeof kLabel - 1,
                                       nullptr, 0, 0) != 1) {
            ERR_clear_error();
            return {};
        }
        *type = "tls-exporter";
        return std::string(reinterpret_cast<char*>(binding), sizeof binding);
    }
    // The first Finished message of the handshake: ours, unless the session
    // was resumed.
    unsigned char finished[EVP_MAX_MD_SIZE];
    const size_t length = SSL_session_reused(ssl) ? SSL_get_peer_finished(ssl, finished, sizeof finished)
                                                  : SSL_get_finished(ssl, finished, sizeof finished);
    // These functions return the message's full length even if it exceeds the buffer, so a longer
    // one is rejected rather than read past the end.
    if (length == 0 || length > sizeof finished) return {};
    *type = "tls-unique";
    return std::string(reinterpret_cast<char*>(finished), length);
}

// Such bytes have already left the descriptor, and waiting on it would not announce them. They may
// be an incomplete record, so Read can still return WantRead.
bool CTlsSession::HasBufferedData() const { return SSL_has_pending(m_pSsl.get()) == 1; }

// Sends close_notify at most once and does not wait for the peer's. OpenSSL forbids SSL_shutdown
// after a fatal error, and before the handshake is finished there is nothing to close. The result
// is ignored, so the error queue is emptied for the next call.
void CTlsSession::Shutdown() noexcept {
    if (m_bFatal || m_bShutdownSent || !SSL_is_init_finished(m_pSsl.get())) return;
    m_bShutdownSent = true;
    ERR_clear_error();
    SSL_shutdown(m_pSsl.get());
    ERR_clear_error();
}
