/*
 * Answers HTTP requests with a JSON verdict on the token in their form body. Accepted returns a
 * callable that runs Serve on one connection; Serve reads the request, looks the token up in
 * m_tokens, replies and closes the descriptor. Serve and Asked share m_asked and both lock m_mutex
 * around it, while m_tokens is not changed after construction and is read without the lock.
 */
#include "support/TokenIntrospection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr size_t kMaxRequest = 64 * 1024;

// "%XX" and "+" of a form value.
std::string FormDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            // The two hex digits become one byte, so "%2B" gives '+'. A '%' with fewer than two
            // characters after it is copied as it is.
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns the first pair whose undecoded name matches: "a=1&token=x%2By" gives "x+y" for "token".
// An absent name and an empty value both give an empty string.
std::string FormValue(const std::string& form, const std::string& name) {
    size_t at = 0;
    while (at <= form.size()) {
        const size_t end = form.find('&', at);
        const std::string pair = form.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (pair.starts_with(name + "=")) return FormDecoded(pair.substr(name.size() + 1));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

}  // namespace

TokenIntrospection::TokenIntrospection(std::map<std::string, std::string> tokens)
    : LoopbackServer("token introspection"), m_tokens(std::move(tokens)) {
    Start();
}

// Stop is called here because the members that Serve uses still exist in this body.
TokenIntrospection::~TokenIntrospection() { Stop(); }

std::string TokenIntrospection::Url() const {
    return "http://127.0.0.1:" + std::to_string(Port()) + "/introspect";
}

std::vector<std::string> TokenIntrospection::Asked() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_asked;
}

std::function<void()> TokenIntrospection::Accepted(int fd) {
    return [this, fd] { Serve(fd); };
}

void TokenIntrospection::Serve(int fd) {
    std::string request;
    size_t bodyStart = std::string::npos;
    size_t length = 0;
    while (request.size() < kMaxRequest) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {StopFd(), POLLIN, 0}};
        // A wait of 10 seconds without data, an error or a readable stop descriptor ends the
        // reading; a reply is still sent.
        if (::poll(entries, 2, 10000) <= 0 || (entries[1].revents & POLLIN)) break;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        request.append(chunk, static_cast<size_t>(got));
        // The whole request is searched each time, as the blank line may be split between two
        // reads.
        if (bodyStart == std::string::npos) {
            const size_t end = request.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            bodyStart = end + 4;
            for (const char* header : {"Content-Length:", "content-length:"}) {
                const size_t at = request.find(header);
                if (at != std::string::npos && at < end) {
                    length = std::strtoul(request.c_str() + at + std::string(header).size(), nullptr, 10);
                }
            }
        }
        // Without a Content-Length, length stays 0 and the request is complete at the blank line.
        if (request.size() >= bodyStart + length) break;
    }
    std::string json = "{\"active\":false}";
    if (bodyStart != std::string::npos) {
        const std::string token = FormValue(request.substr(bodyStart, length), "token");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked.push_back(token);
        }
        if (auto known = m_tokens.find(token); known != m_tokens.end()) {
            json = "{\"active\":true,\"username\":\"" + known->second + "\",\"scope\":\"pop\"}";
        }
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
    size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::close(fd);
}
