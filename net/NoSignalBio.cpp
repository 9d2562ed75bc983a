/*
 * Connects OpenSSL to a socket through a custom BIO method whose callbacks call send and recv
 * directly. NewNoSignalBio attaches a BioState to each BIO; the callbacks find the descriptor
 * there, and Read records the end of input and the first bytes received. Destroy frees that state
 * but leaves the descriptor open, so its owner must close it.
 */
#include "net/NoSignalBio.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

namespace {

constexpr size_t kFirstBytes = 8;

struct BioState {
    int fd = -1;
    bool eof = false;
    std::string firstBytes;
};

BioState* StateOf(BIO* bio) { return static_cast<BioState*>(BIO_get_data(bio)); }

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int Write(BIO* bio, const char* data, int length) {
    // A retry flag left from an earlier call would make OpenSSL take a real failure for a mere
    // wait.
    BIO_clear_retry_flags(bio);
    if (length <= 0) return 0;
    ssize_t sent;
    do {
        sent = ::send(StateOf(bio)->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && WouldBlock(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int Read(BIO* bio, char* out, int size) {
    BIO_clear_retry_flags(bio);
    if (size <= 0) return 0;
    BioState* state = StateOf(bio);
    ssize_t received;
    do {
        received = ::recv(state->fd, out, static_cast<size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        if (WouldBlock(errno)) BIO_set_retry_read(bio);
        return -1;
    }
    if (received == 0) state->eof = true;
    // Read never stores more than kFirstBytes, so this cannot wrap. If 5 bytes came first and 10
    // come now, 3 of them are kept; once 8 are held, nothing more is added.
    size_t room = kFirstBytes - state->firstBytes.size();
    state->firstBytes.append(out, std::min(room, static_cast<size_t>(received)));
    return static_cast<int>(received);
}

int Puts(BIO* bio, const char* text) {
    return Write(bio, text, static_cast<int>(std::char_traits<char>::length(text)));
}

long Control(BIO* bio, int command, long /*number*/, void* /*pointer*/) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;  // nothing is held back
        case BIO_CTRL_EOF:
            return StateOf(bio)->eof ? 1 : 0;
        // Other control commands get 0, the usual answer for one that is not supported.
        default:
            return 0;
    }
}

int Create(BIO* bio) {
    BIO_set_data(bio, nullptr);
    // The BIO stays unusable until NewNoSignalBio has given it a state; OpenSSL refuses reads and
    // writes on one that is not initialised.
    BIO_set_init(bio, 0);
    return 1;
}

int Destroy(BIO* bio) {
    // The state may still be null when a BIO is freed before it was set up; deleting null does
    // nothing.
    delete StateOf(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

struct MethodDeleter {
    void operator()(BIO_METHOD* method) const { BIO_meth_free(method); }
};

// Made once, freed when the program ends.
const BIO_METHOD* Method() {
    static const std::unique_ptr<BIO_METHOD, MethodDeleter> method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "Spoolix socket");
        if (made != nullptr) {
            BIO_meth_set_write(made, Write);
            BIO_meth_set_read(made, Read);
            BIO_meth_set_puts(made, Puts);
            BIO_meth_set_ctrl(made, Control);
            BIO_meth_set_create(made, Create);
            BIO_meth_set_destroy(made, Destroy);
        }
        // A failed creation is kept too: the static then holds null, and each later NewNoSignalBio
        // returns nullptr.
        return std::unique_ptr<BIO_METHOD, MethodDeleter>(made);
    }();
    return method.get();
}

}  // namespace

BIO* NewNoSignalBio(int fd) {
    const BIO_METHOD* method = Method();
    if (method == nullptr) return nullptr;
    BIO* bio = BIO_new(method);
    if (bio == nullptr) return nullptr;
    auto* state = new BioState;
    state->fd = fd;
    // The state is attached before the BIO is marked initialised, as Write and Read use it without
    // a null check.
    BIO_set_data(bio, state);
    BIO_set_init(bio, 1);
    return bio;
}

// Returns a copy, shorter than 8 bytes if less has arrived and empty for a null bio.
std::string NoSignalBioFirstBytes(BIO* bio) {
    const BioState* state = bio != nullptr ? StateOf(bio) : nullptr;
    return state != nullptr ? state->firstBytes : std::string();
}
