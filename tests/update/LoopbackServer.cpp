/*
 * Runs a one-connection TCP server on the loopback interface for tests. The constructor binds a
 * free port and starts a thread. The thread accepts a single client, runs the test's script on it,
 * then reads until the client closes, and keeps every byte received. Received joins that thread
 * before returning the bytes, so it blocks until the server is done. Signal lets test threads wait
 * for one another with a time limit. The Connection reads use poll with a deadline, so no step
 * waits without limit. Two helpers give a port with no listener and the number of open
 * descriptors.
 */
#include "LoopbackServer.h"

// Std
#include <cstring>
#include <filesystem>

// POSIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace orvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// The remaining time is rounded up, so a deadline 2.3 ms away gives 3, and a fraction of a
// millisecond is never cut to an immediate poll. A deadline already passed gives 0.
int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll reports readable for data and also for an orderly close or a reset, since the following
// recv returns 0 or -1 for those. A time-out (0) or a poll error (-1) both give false.
bool Readable(int fd, std::chrono::milliseconds limit)
{
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, static_cast<int>(limit.count())) > 0;
}

} // namespace

void Signal::Raise()
{
    {
        const std::lock_guard lock(mutex_);
        // Once raised, the flag stays raised, so a Wait that starts after Raise returns true at
        // once.
        raised_ = true;
    }
    changed_.notify_all();
}

bool Signal::Wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return raised_; });
}

long Connection::ReadSome(std::chrono::milliseconds limit)
{
    // A connection already closed or reset here reads as an orderly close.
    if (fd_ < 0) {
        return 0;
    }
    if (!Readable(fd_, limit)) {
        return -1;
    }
    char buffer[4096];
    // recv returns 0 at an orderly close, and -1 with errno set on an error such as a reset. Only
    // positive counts are appended to received.
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return got;
}

bool Connection::ReadRequest(std::chrono::milliseconds limit)
{
    // A single deadline covers all the reads, so a request that trickles in still has only one
    // limit in total.
    const auto deadline = Clock::now() + limit;
    // The search covers everything received so far, so a blank line split across two reads is
    // still found. Bytes after it stay in received.
    while (received.find("\r\n\r\n") == std::string::npos) {
        if (ReadSome(std::chrono::milliseconds(MillisecondsUntil(deadline))) <= 0) {
            return false;
        }
    }
    return true;
}

bool Connection::WaitForClose(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Data keeps the loop reading and appending, so received ends up holding everything the
        // client sent before it closed.
        const long got = ReadSome(std::chrono::milliseconds(MillisecondsUntil(deadline)));
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            // A reset is the client closing with bytes still unread.
            return errno == ECONNRESET;
        }
    }
}

void Connection::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool Connection::Send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. The loop
        // covers partial sends.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void Connection::Reset()
{
    // Lingering on with a zero time makes close send a reset instead of an orderly close.
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // With the descriptor gone, the later WaitForClose in Serve reads as closed at once, and Close
    // does nothing.
    fd_ = -1;
}

LoopbackServer::LoopbackServer(Script script, int family) : script_(std::move(script))
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET6) {
        auto &v6 = reinterpret_cast<sockaddr_in6 &>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto &v4 = reinterpret_cast<sockaddr_in &>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    // The port in the zeroed address is 0, so bind lets the system choose a free port, and
    // getsockname reads it back.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                                     : reinterpret_cast<sockaddr_in &>(address).sin_port);
    listenFd_ = fd;
    // The thread starts last because Serve reads listenFd_, which must already be set.
    thread_ = std::thread(&LoopbackServer::Serve, this);
}

LoopbackServer::~LoopbackServer()
{
    // Joining comes before closing the listening socket, because Serve may still be polling it.
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

void LoopbackServer::Serve()
{
    // A check that fails before connecting leaves the server waiting alone.
    if (!Readable(listenFd_, 3s)) {
        return;
    }
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // A client that stops reading must not hold the server in a send forever.
    const timeval sendLimit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    Connection connection(fd);
    script_(connection);
    // After the script, Serve keeps reading until the client closes, so received_ also holds bytes
    // sent after the script finished.
    connection.WaitForClose();
    received_ = std::move(connection.received);
    connection.Close();
}

std::string LoopbackServer::Received()
{
    // The join makes received_, written on the server thread, visible here. Later calls find the
    // thread already joined and return the same text.
    if (thread_.joinable()) {
        thread_.join();
    }
    return received_;
}

std::uint16_t ClosedPort()
{
    // Binding to port 0 takes a free port. Closing without listening releases it, so a connect to
    // that port is refused unless something else takes it meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

int OpenDescriptorCount()
{
    int count = 0;
    // Counts entries under /proc/self/fd. Any descriptor the iteration itself opens is counted
    // alike in every call, so only differences between counts mean anything.
    for ([[maybe_unused]] const auto &entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

} // namespace orvane::test
