#pragma once

// Std
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// POSIX
#include <sys/socket.h>

namespace orvane::test {

using namespace std::chrono_literals;

// A flag one thread raises and another waits for, with a time limit so a
// broken check fails its test instead of hanging the suite.
class Signal {
public:
    void Raise();
    [[nodiscard]] bool Wait(std::chrono::milliseconds limit = 5s);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

// The server's side of the one connection it accepts. Every byte read from
// the client is kept in received.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}

    // Reads until the blank line that ends a request head; false on time-out
    // or when the client closes first.
    bool ReadRequest(std::chrono::milliseconds limit = 5s);
    // Reads until the client closes; false on time-out.
    bool WaitForClose(std::chrono::milliseconds limit = 5s);
    // False once the client has gone; never raises a signal.
    bool Send(std::string_view bytes);
    // Drops the connection with a reset instead of an orderly close.
    void Reset();
    void Close();

    std::string received;

private:
    // One read within the limit: >0 bytes, 0 closed, <0 time-out or error.
    long ReadSome(std::chrono::milliseconds limit);

    int fd_;
};

// A TCP server on the loopback interface, on a free port, that accepts one
// connection and runs a script on it in its own thread.
class LoopbackServer {
public:
    using Script = std::function<void(Connection &)>;

    // family is AF_INET (127.0.0.1) or AF_INET6 (::1).
    explicit LoopbackServer(Script script, int family = AF_INET);
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    ~LoopbackServer();

    [[nodiscard]] bool Listening() const { return listenFd_ >= 0; }
    [[nodiscard]] std::uint16_t Port() const { return port_; }
    // Everything the client sent, once the script and the client are done.
    [[nodiscard]] std::string Received();

private:
    void Serve();

    Script script_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::string received_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens: bound once, then let go.
[[nodiscard]] std::uint16_t ClosedPort();

// Open descriptors of this process, to show that a check leaves none behind.
[[nodiscard]] int OpenDescriptorCount();

} // namespace orvane::test
