#include "net/PipelineWindow.h"

#include <algorithm>

namespace {

// A header as real mail carries it (a few Received, DKIM and ARC lines), and
// a body line.
constexpr size_t kHeaderGuess = 4096;
constexpr size_t kLineGuess = 80;

}  // namespace

size_t TopReplyEstimate(long messageSize, int lines) {
    const size_t guess = kHeaderGuess + kLineGuess * static_cast<size_t>(std::max(lines, 0));
    if (messageSize <= 0) return guess + kStatusReplyBytes;
    return std::min(guess, static_cast<size_t>(messageSize)) + kStatusReplyBytes;
}
