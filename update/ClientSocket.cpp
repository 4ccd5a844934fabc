#include "ClientSocket.h"

// lib
#include "io/FileDescriptor.h"

// Std
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// POSIX
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

struct AddressListDeleter {
    void operator()(addrinfo *list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

std::string Endpoint(const std::string &host, std::uint16_t port)
{
    return host + " port " + std::to_string(port);
}

// Connects one address, waiting no longer than the deadline. Returns the
// connected descriptor, or -1 with the cause in *error.
int ConnectBefore(const ResolvedAddress &address, Clock::time_point deadline, int *error)
{
    FileDescriptor fd(::socket(address.family, address.socketType | SOCK_CLOEXEC | SOCK_NONBLOCK,
                               address.protocol));
    if (fd.Get() < 0) {
        *error = errno;
        return -1;
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr *>(&address.address), address.length) !=
        0) {
        if (errno != EINPROGRESS) {
            *error = errno;
            return -1;
        }
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                *error = ETIMEDOUT;
                return -1;
            }
            pollfd waiting{fd.Get(), POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(left));
            if (ready > 0) {
                break;
            }
            if (ready < 0 && errno != EINTR) {
                *error = errno;
                return -1;
            }
        }
        int result = 0;
        socklen_t length = sizeof result;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &result, &length) != 0) {
            *error = errno;
            return -1;
        }
        if (result != 0) {
            *error = result;
            return -1;
        }
    }
    // Sends block from here on; receives ask not to wait on each call.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = errno;
        return -1;
    }
    return fd.Release();
}

// What the lookup thread hands back. Shared, because a lookup that outlives
// its deadline finishes on its own after Open has given up on it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = EAI_FAIL;
    std::vector<ResolvedAddress> addresses;
};

// Runs the resolver on a thread of its own and waits for it until the
// deadline: the resolver's status, or nothing when the deadline came first.
// getaddrinfo cannot be interrupted, so a lookup that takes too long is left
// to end by itself.
std::optional<int> ResolveBefore(const ResolveFunction &resolve, const std::string &host,
                                 std::uint16_t port, Clock::time_point deadline,
                                 std::vector<ResolvedAddress> &addresses)
{
    const auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, resolve, host, port] {
        std::vector<ResolvedAddress> found;
        int status = EAI_FAIL;
        try {
            status = resolve(host, port, found);
        } catch (...) {
            status = EAI_FAIL;
        }
        const std::lock_guard lock(lookup->mutex);
        lookup->status = status;
        lookup->addresses = std::move(found);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    if (!lookup->done.wait_until(lock, deadline, [&lookup] { return lookup->finished; })) {
        return std::nullopt;
    }
    addresses = std::move(lookup->addresses);
    return lookup->status;
}

} // namespace

int SystemResolve(const std::string &host, std::uint16_t port,
                  std::vector<ResolvedAddress> &addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        return status;
    }
    const AddressList list(found);
    for (const addrinfo *entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        ResolvedAddress address;
        address.family = entry->ai_family;
        address.socketType = entry->ai_socktype;
        address.protocol = entry->ai_protocol;
        std::memcpy(&address.address, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        addresses.push_back(address);
    }
    return 0;
}

ClientSocket::~ClientSocket()
{
    Close();
}

void ClientSocket::Open()
{
    if (type_ != ClientType::Blocking) {
        throw SocketError("Only blocking client sockets are supported");
    }
    Close();

    // One limit for the lookup and all the host's addresses together, so
    // neither a silent name server nor a host with many addresses can
    // stretch the wait.
    const auto deadline = Clock::now() + connectLimit_;
    std::vector<ResolvedAddress> addresses;
    const std::optional<int> status = ResolveBefore(resolve_, host_, port_, deadline, addresses);
    if (!status) {
        throw SocketError("Cannot resolve " + host_ + ":\nno answer within " +
                          std::to_string(connectLimit_.count()) + " ms");
    }
    if (*status != 0) {
        throw SocketError("Cannot resolve " + host_ + ":\n" + ::gai_strerror(*status));
    }

    int error = EHOSTUNREACH;
    for (const ResolvedAddress &address : addresses) {
        const int fd = ConnectBefore(address, deadline, &error);
        if (fd >= 0) {
            fd_ = fd;
            return;
        }
        if (error == ETIMEDOUT) {
            break;
        }
    }
    throw SocketError("Cannot connect to " + Endpoint(host_, port_) + ":\n" + std::strerror(error));
}

void ClientSocket::RequireActive(const char *operation) const
{
    if (!Active()) {
        throw SocketError(std::string("Cannot ") + operation + ": the socket is not connected");
    }
}

void ClientSocket::SendText(std::string_view text)
{
    RequireActive("send");
    while (!text.empty()) {
        // No SIGPIPE when the server has gone: that is an error to raise, not
        // a reason to end the program.
        const ssize_t sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SocketError("Cannot send to " + Endpoint(host_, port_) + ":\n" +
                              std::strerror(errno));
        }
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::size_t ClientSocket::ReceiveLength() const
{
    RequireActive("receive");
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
        throw SocketError("Cannot receive from " + Endpoint(host_, port_) + ":\n" +
                          std::strerror(errno));
    }
    return waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

std::string ClientSocket::ReceiveText(std::size_t maxBytes)
{
    // What is waiting now, not what keeps coming: a sender that never stops
    // must not keep this call reading.
    std::size_t wanted = std::min(ReceiveLength(), maxBytes);
    std::string text;
    std::array<char, 16384> buffer;
    while (wanted > 0) {
        const ssize_t got =
            ::recv(fd_, buffer.data(), std::min(buffer.size(), wanted), MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            }
            throw SocketError("Cannot receive from " + Endpoint(host_, port_) + ":\n" +
                              std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
        wanted -= static_cast<std::size_t>(got);
    }
    return text;
}

void ClientSocket::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace orvane
