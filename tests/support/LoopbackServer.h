// What every test server shares: a listener on 127.0.0.1 with an ephemeral
// port, an accept thread, a thread for each accepted connection, and a stop
// signal that the connections' waits watch. A server derived from it is only
// its conversation: it says what each accepted connection runs.
//
// A derived server calls Start() at the end of its constructor and Stop() in
// its destructor, so that no connection thread outlives the members it uses.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return m_port; }

    // Signals every connection and the accept thread to end and waits for
    // them; idempotent.
    void Stop();
    // Waits until every connection accepted so far has ended (each ends
    // when its client hangs up); the server goes on accepting.
    void JoinConnections();

protected:
    // Binds and listens; throws std::runtime_error naming the server when
    // that fails.
    explicit LoopbackServer(std::string name);
    virtual ~LoopbackServer();

    void Start();

    // Called on the accept thread for each connection, in the order of
    // accepting, with its socket (blocking, close-on-exec); returns what the
    // connection's own thread runs. The work owns fd.
    virtual std::function<void()> Accepted(int fd) = 0;

    // Readable once Stop() was called: poll it beside a connection's socket.
    int StopFd() const { return m_stopFd; }
    bool Stopped() const { return m_stopped; }

private:
    void AcceptLoop();

    int m_listenFd = -1;
    int m_stopFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopped{false};
    std::thread m_acceptThread;
    std::mutex m_threadsMutex;
    std::vector<std::thread> m_connectionThreads;  // only the accept thread adds to it
};
