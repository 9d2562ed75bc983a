// Certificates for TLS tests, made with OpenSSL into a directory: a CA of
// its own with the server certificates it issues, or self-signed server
// certificates. Keys are EC P-256; files are PEM. Every failure throws
// std::runtime_error with OpenSSL's reason.
//
// Usage:
//   TestCa ca(dir.Path(), "test");            // dir/test-ca.pem
//   TestCa::Issued server = ca.Issue("server", {{"localhost", "127.0.0.1"}});
//   ScopedEnv trust("SSL_CERT_FILE", ca.CertFile());
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

class TestCa {
public:
    struct Request {
        // Subject alternative names: IP addresses where they parse as one,
        // DNS names otherwise; "DNS:" or "IP:" before a name chooses the
        // kind ("DNS:127.0.0.1"). The first is also the common name, unless
        // commonName names one; none: no subjectAltName extension.
        std::vector<std::string> names;
        // Validity, in days from now.
        int validFromDays = -1;
        int validUntilDays = 30;
        std::string commonName = {};
    };
    struct Issued {
        std::string certFile;
        std::string keyFile;
    };

    // A new CA named name, valid for ten years, its certificate written to
    // <dir>/<name>-ca.pem.
    TestCa(const std::string& dir, const std::string& name);
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& CertFile() const { return m_strCertFile; }

    // A server certificate signed by this CA: <dir>/<stem>.pem and
    // <dir>/<stem>-key.pem.
    Issued Issue(const std::string& stem, const Request& request) const;
    // A server certificate signed by its own key, in the same files.
    static Issued SelfSigned(const std::string& dir, const std::string& stem,
                             const Request& request);

private:
    std::string m_strDir;
    std::string m_strCertFile;
    EVP_PKEY* m_pKey = nullptr;
    X509* m_pCert = nullptr;
};
