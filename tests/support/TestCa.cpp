/*
 * Builds X.509 certificates with OpenSSL and writes them and their keys as PEM files. Each goes
 * through the same order: a new key, NewCertificate() for the basic fields, the extensions, then
 * the signature, which covers everything set before it. The CA keeps its key and certificate in
 * memory for Issue(), and its own key is not written to disk. SelfSigned() needs no CA and signs
 * with the certificate's own key.
 */
#include "support/TestCa.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

constexpr long kSecondsPerDay = 86400;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Reports the oldest error in OpenSSL's queue and empties the rest, so that a later failure does
// not show a stale reason.
[[noreturn]] void Fail(const std::string& step) {
    char reason[256] = "";
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    throw std::runtime_error("TestCa: " + step + ": " + reason);
}

void Check(bool ok, const std::string& step) {
    if (!ok) Fail(step);
}

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EC key");
    return key;
}

bool IsIpAddress(const std::string& text) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms.
    unsigned char binary[16];
    return ::inet_pton(AF_INET, text.c_str(), binary) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), binary) == 1;
}

bool HasKind(const std::string& name) {
    return name.starts_with("DNS:") || name.starts_with("IP:");
}

std::string AltNames(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ",";
        if (!HasKind(name)) list += IsIpAddress(name) ? "IP:" : "DNS:";
        list += name;
    }
    return list;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context tells OpenSSL where to find the keys: "hash" is computed from the public key of
    // cert, "keyid" is taken from issuer. The public key must therefore be set before the
    // extensions are added.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "extension " + value);
    bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed in either case, and before Check() can
    // throw.
    X509_EXTENSION_free(extension);
    Check(added, "adding extension " + value);
}

// A certificate for key with the common name and validity, not yet signed;
// issuer nullptr makes it its own issuer.
CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName, int fromDays, int untilDays,
                       X509* issuer) {
    CertPtr cert(X509_new());
    Check(cert != nullptr, "X509_new");
    X509* x = cert.get();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    Check(X509_set_version(x, 2) == 1, "version");
    unsigned char serial[8];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7F;  // positive
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    bool serialSet = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x));
    // The number is freed before the result is checked, since Check() may throw and nothing else
    // owns it.
    BN_free(number);
    Check(serialSet, "serial number");
    // Offsets count from now: -1 day is -86400 seconds, so the certificate is already valid. A
    // negative untilDays gives one that has expired.
    Check(X509_gmtime_adj(X509_getm_notBefore(x), fromDays * kSecondsPerDay) != nullptr,
          "not before");
    Check(X509_gmtime_adj(X509_getm_notAfter(x), untilDays * kSecondsPerDay) != nullptr,
          "not after");
    Check(X509_set_pubkey(x, key) == 1, "public key");
    X509_NAME* subject = X509_get_subject_name(x);
    Check(X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Spoolix tests"), -1,
                                     -1, 0) == 1,
          "organization");
    Check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0) == 1,
          "common name");
    X509* signer = issuer != nullptr ? issuer : x;
    // The issuer name has to equal the signer's subject for a chain to be built. The subject is
    // filled in above, so this also works when x is its own issuer.
    Check(X509_set_issuer_name(x, X509_get_subject_name(signer)) == 1, "issuer");
    return cert;
}

// A self-signed one is made as "openssl req -x509" makes it, a CA of its own,
// so that OpenSSL sees it as self-signed.
void AddServerExtensions(X509* cert, X509* issuer, const std::vector<std::string>& names) {
    // The same pointer for both means self-signed; issued certificates also name their issuer's
    // key further down.
    if (issuer == cert) {
        AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
    } else {
        AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, issuer, NID_key_usage, "critical,digitalSignature");
    }
    AddExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, issuer, NID_subject_key_identifier, "hash");
    if (issuer != cert) AddExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
    if (!names.empty()) AddExtension(cert, issuer, NID_subject_alt_name, AltNames(names));
}

// Writes the certificate when cert is given and otherwise the key, without a passphrase, so a
// caller passes one and leaves the other null.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) throw std::runtime_error("TestCa: cannot write " + path);
    bool written = cert != nullptr ? PEM_write_X509(file, cert) == 1
                                   : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr,
                                                          nullptr) == 1;
    // Buffered data may fail to reach the disk only on closing, so the result of fclose counts
    // too.
    bool closed = std::fclose(file) == 0;
    if (!written || !closed) Fail("writing " + path);
    if (cert == nullptr) ::chmod(path.c_str(), 0600);
}

TestCa::Issued WriteIssued(const std::string& dir, const std::string& stem, X509* cert,
                           EVP_PKEY* key) {
    TestCa::Issued issued{dir + "/" + stem + ".pem", dir + "/" + stem + "-key.pem"};
    WritePem(issued.certFile, cert, nullptr);
    WritePem(issued.keyFile, nullptr, key);
    return issued;
}

// An explicit common name wins, then the first alternative name, then "server".
std::string CommonName(const TestCa::Request& request) {
    if (!request.commonName.empty()) return request.commonName;
    if (request.names.empty()) return "server";
    const std::string& first = request.names.front();
    return HasKind(first) ? first.substr(first.find(':') + 1) : first;
}

}  // namespace

TestCa::TestCa(const std::string& dir, const std::string& name)
    : m_strDir(dir), m_strCertFile(dir + "/" + name + "-ca.pem") {
    KeyPtr key = NewKey();
    CertPtr cert = NewCertificate(key.get(), name + " test CA", -1, 3650, nullptr);
    AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issued certificates copy this identifier into their authority key identifier, which
    // "keyid:always" requires.
    AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    // X509_sign returns the size of the signature, not 1, on success.
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing the CA");
    WritePem(m_strCertFile, cert.get(), nullptr);
    // Ownership passes to the raw members only after the last step that can throw, because the
    // destructor would not run for a half-built object.
    m_pKey = key.release();
    m_pCert = cert.release();
}

TestCa::~TestCa() {
    X509_free(m_pCert);
    EVP_PKEY_free(m_pKey);
}

TestCa::Issued TestCa::Issue(const std::string& stem, const Request& request) const {
    KeyPtr key = NewKey();
    CertPtr cert = NewCertificate(key.get(), CommonName(request), request.validFromDays,
                                  request.validUntilDays, m_pCert);
    AddServerExtensions(cert.get(), m_pCert, request.names);
    // The certificate holds its own new public key but is signed with the CA's key.
    Check(X509_sign(cert.get(), m_pKey, EVP_sha256()) > 0, "signing " + stem);
    return WriteIssued(m_strDir, stem, cert.get(), key.get());
}

TestCa::Issued TestCa::SelfSigned(const std::string& dir, const std::string& stem,
                                  const Request& request) {
    KeyPtr key = NewKey();
    CertPtr cert = NewCertificate(key.get(), CommonName(request), request.validFromDays,
                                  request.validUntilDays, nullptr);
    // Passing the certificate as its own issuer selects the self-signed extensions.
    AddServerExtensions(cert.get(), cert.get(), request.names);
    Check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing " + stem);
    return WriteIssued(dir, stem, cert.get(), key.get());
}
