// CDotUnstuffer over any bytes, cut into pieces at places the input chooses:
// the message it gives is the same however the bytes were cut, it is what a
// line-by-line reading of the same bytes gives (RFC 1939's rule: a line that
// is a dot ends the data, any other line loses a leading dot), and it takes
// exactly the bytes up to the end of the terminating line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "net/MultiLineStream.h"

namespace {

struct Reading {
    std::string message;
    size_t taken = 0;
    bool ended = false;
};

// The reference: the same data read one whole line at a time.
Reading ByLines(std::string_view wire) {
    Reading reading;
    size_t start = 0;
    while (start < wire.size()) {
        const size_t lf = wire.find('\n', start);
        const size_t end = lf == std::string_view::npos ? wire.size() : lf + 1;
        std::string_view line = wire.substr(start, end - start);
        reading.taken = end;
        start = end;
        if (line == ".\r\n" || line == ".\n") {
            reading.ended = true;
            return reading;
        }
        if (line.starts_with('.')) {
            line.remove_prefix(1);
            // A dot (and a CR) that may still turn out to be the terminator
            // is held back at the end of the data.
            if (lf == std::string_view::npos && (line.empty() || line == "\r")) break;
        }
        reading.message.append(line);
    }
    return reading;
}

Reading InPieces(std::string_view wire, const std::vector<size_t>& cuts) {
    CDotUnstuffer unstuffer;
    Reading reading;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(wire.size());
    for (size_t to : ends) {
        const std::string_view piece = wire.substr(from, to - from);
        const size_t taken = unstuffer.Feed(piece, [&](std::string_view bytes) {
            FUZZ_CHECK(!bytes.empty());
            reading.message.append(bytes);
        });
        FUZZ_CHECK(taken <= piece.size());
        FUZZ_CHECK(taken == piece.size() || unstuffer.Ended());
        reading.taken += taken;
        from = to;
    }
    reading.ended = unstuffer.Ended();
    FUZZ_CHECK(unstuffer.Delivered() == reading.message.size());
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte says how far apart the cuts are.
    const size_t stride = 1 + data[0] % 16;
    const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<size_t> cuts;
    for (size_t at = stride; at < wire.size(); at += stride + (at % 3)) cuts.push_back(at);

    const Reading expected = ByLines(wire);
    const Reading whole = InPieces(wire, {});
    const Reading pieces = InPieces(wire, cuts);
    FUZZ_CHECK(whole.message == expected.message);
    FUZZ_CHECK(whole.ended == expected.ended);
    FUZZ_CHECK(!whole.ended || whole.taken == expected.taken);
    FUZZ_CHECK(whole.ended || whole.taken == wire.size());
    FUZZ_CHECK(pieces.message == whole.message);
    FUZZ_CHECK(pieces.ended == whole.ended);
    FUZZ_CHECK(pieces.taken == whole.taken);
    return 0;
}
