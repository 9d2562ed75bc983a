// The one error type of the network layers: the text of the operation that
// failed (an operation name such as "Send", or a longer text composed by the
// POP3 client) and the error number of the system call that failed.
#pragma once

#include <exception>
#include <string>

class CBlockingSocketException : public std::exception {
public:
    // socketError is errno of the failed system call, taken where it failed;
    // 0 where no system call failed (time-outs, negative server replies, a
    // closed connection).
    explicit CBlockingSocketException(std::string text, int socketError = 0);

    // Composes "<text> error #<n>" (or "<text> error" when the number is 0)
    // in a work area of 200 bytes: the text is cut so that the ending stays
    // whole and the result is at most 199 bytes. The result is then copied
    // to out, cut to at most max - 1 bytes and always terminated; max 0
    // writes nothing. Both cuts fall between CP932 characters, never inside
    // a double-byte one. helpContext is not touched. Returns true.
    bool GetErrorMessage(char* out, unsigned max, unsigned* helpContext = nullptr) const;
    // The same text read through a 1024-byte buffer, as the server passes do.
    std::string GetErrorMessage() const;

    // The composed text, as GetErrorMessage gave it when the exception was made.
    const char* what() const noexcept override;

    int m_nSocketError;
    std::string m_strOperation;

private:
    std::string m_strWhat;
};

// A wait given up because the user cancelled the pass (see
// CBlockingSocket::SetCancelFlag). Nothing is wrong with the connection; the
// caller closes it without another command.
class CCancelledException : public CBlockingSocketException {
public:
    CCancelledException() : CBlockingSocketException("Cancelled") {}
};
