/*
 * Builds the text of a network error from an operation text and a system error number. Compose
 * serves both the constructor and GetErrorMessage: what() returns the string stored at
 * construction, while GetErrorMessage composes anew from the two public fields.
 */
#include "net/BlockingSocketException.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "mail/HeaderText.h"

namespace {

constexpr size_t kWorkArea = 200;

// The operation text up to its first zero byte, as "%s" would take it.
std::string_view AsCString(const std::string& text) { return std::string_view(text.c_str()); }

std::string Compose(const std::string& operation, int socketError) {
    std::string suffix = " error";
    if (socketError != 0) suffix += " #" + std::to_string(socketError);
    std::string_view text = AsCString(operation);
    // One byte of the work area is kept for a terminator. For error 104 the ending " error #104"
    // takes 11 bytes, which leaves 188 for the operation text.
    size_t room = kWorkArea - 1 - suffix.size();
    std::string composed(text.substr(0, SjisCutLength(text, room)));
    composed += suffix;
    return composed;
}

}  // namespace

CBlockingSocketException::CBlockingSocketException(std::string text, int socketError)
    : m_nSocketError(socketError), m_strOperation(std::move(text)) {
    m_strWhat = Compose(m_strOperation, m_nSocketError);
}

bool CBlockingSocketException::GetErrorMessage(char* out, unsigned max,
                                               unsigned* /*helpContext*/) const {
    // max is unsigned, so max - 1 below would wrap for 0.
    if (max == 0) return true;
    std::string composed = Compose(m_strOperation, m_nSocketError);
    size_t length = SjisCutLength(composed, max - 1);
    std::memcpy(out, composed.data(), length);
    out[length] = '\0';
    return true;
}

std::string CBlockingSocketException::GetErrorMessage() const {
    char buffer[1024];
    GetErrorMessage(buffer, sizeof buffer);
    return buffer;
}

const char* CBlockingSocketException::what() const noexcept { return m_strWhat.c_str(); }
