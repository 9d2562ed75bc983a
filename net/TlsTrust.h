// What a TLS connection trusts instead of the system's trust store, as the
// server setting pins it (?fingerprint=, ?ca=).
#pragma once

#include <string>

struct CTlsTrust {
    // The SHA-256 digest (32 bytes) of the DER form of the one certificate
    // accepted, whatever its chain, names or dates; empty: none pinned.
    std::string m_strFingerprint;
    // A PEM file whose CA certificates are trusted instead of the system's
    // (names and dates are still checked); empty: the system's store.
    std::string m_strCaFile;
};
