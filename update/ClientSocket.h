#pragma once

// Std
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// POSIX
#include <sys/socket.h>

namespace orvane {

// Raised by ClientSocket whenever it cannot resolve, connect, send or receive.
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Only the blocking type is served: Open returns once the connection stands.
enum class ClientType { NonBlocking = 0, Blocking = 1 };

// One address a host name resolved to, ready for socket() and connect().
struct ResolvedAddress {
    int family = AF_UNSPEC;
    int socketType = SOCK_STREAM;
    int protocol = 0;
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Looks the host up for a TCP connection to the port: 0 and the addresses,
// or a getaddrinfo error code. It may block as long as the name servers let
// it; Open runs it on a thread of its own and waits only until its deadline.
using ResolveFunction = std::function<int(const std::string &host, std::uint16_t port,
                                          std::vector<ResolvedAddress> &addresses)>;

// The system's resolver (getaddrinfo).
int SystemResolve(const std::string &host, std::uint16_t port,
                  std::vector<ResolvedAddress> &addresses);

// A small blocking TCP client over POSIX sockets, IPv4 and IPv6, offering just
// what the update check needs. The destructor closes the connection, so no
// path out of a check can leave a descriptor behind.
class ClientSocket {
public:
    static constexpr std::chrono::milliseconds DefaultConnectLimit{2500};

    ClientSocket() = default;
    ClientSocket(const ClientSocket &) = delete;
    ClientSocket &operator=(const ClientSocket &) = delete;
    ~ClientSocket();

    void SetHost(std::string host) { host_ = std::move(host); }
    void SetClientType(ClientType type) { type_ = type; }
    void SetPort(std::uint16_t port) { port_ = port; }
    // The system's own time-outs can hold the caller for minutes on a name
    // server or a host that never answers; Open gives up after this limit,
    // which covers the name lookup and the connection together.
    void SetConnectLimit(std::chrono::milliseconds limit) { connectLimit_ = limit; }
    void SetResolver(ResolveFunction resolve) { resolve_ = std::move(resolve); }

    // Resolves the host and connects to the first of its addresses that
    // answers, all within the connect limit. A name that cannot be resolved
    // fails as soon as the resolver says so. Raises SocketError on failure.
    void Open();
    [[nodiscard]] bool Active() const { return fd_ >= 0; }

    // Sends every byte of the text, adding nothing.
    void SendText(std::string_view text);
    // Received bytes not yet taken; 0 when none are waiting. Never waits.
    [[nodiscard]] std::size_t ReceiveLength() const;
    // Takes the bytes that have arrived, at most maxBytes of them. Never waits:
    // bytes that arrive while it reads are left for the next call.
    [[nodiscard]] std::string
    ReceiveText(std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
    void Close();

private:
    void RequireActive(const char *operation) const;

    std::string host_;
    ClientType type_ = ClientType::NonBlocking;
    std::uint16_t port_ = 0;
    std::chrono::milliseconds connectLimit_ = DefaultConnectLimit;
    ResolveFunction resolve_ = SystemResolve;
    int fd_ = -1;
};

} // namespace orvane
