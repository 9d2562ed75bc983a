// An OpenSSL BIO over a socket descriptor that sends with MSG_NOSIGNAL, so
// that writing to a peer that has gone gives EPIPE instead of SIGPIPE (the
// socket BIO of OpenSSL writes with write()). Reads and writes are single
// recv and send calls; on a non-blocking socket EAGAIN becomes a retry, as
// OpenSSL expects. The BIO does not own the descriptor.
#pragma once

#include <openssl/bio.h>

#include <string>

// A new BIO over fd, or nullptr when OpenSSL has no memory for it. Free it
// with BIO_free (SSL_free does, once SSL_set_bio gave it to a connection).
BIO* NewNoSignalBio(int fd);

// The first bytes (up to 8) that the peer sent over bio, for telling a
// server that answered without TLS from one that speaks it.
std::string NoSignalBioFirstBytes(BIO* bio);
