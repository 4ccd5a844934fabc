// lib
#include "ClientSocket.h"
#include "LoopbackServer.h"

// Std
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// POSIX
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::Connection;
using test::LoopbackServer;
using test::Signal;

// Sets the host, the blocking type and the port, then opens. A SocketError from Open is not caught
// here, so it reaches the caller; the failure tests rely on that.
void OpenBlocking(ClientSocket &socket, const std::string &host, std::uint16_t port)
{
    socket.SetHost(host);
    socket.SetClientType(ClientType::Blocking);
    socket.SetPort(port);
    socket.Open();
}

// Each operation runs on a new socket that was never opened and must raise SocketError. A new
// socket per operation means one operation's outcome cannot affect the next.
TEST(ClientSocketTest, ConnectionOperationsNeedAnOpenSocket)
{
    const std::vector<std::pair<const char *, std::function<void(ClientSocket &)>>> operations = {
        {"SendText", [](ClientSocket &s) { s.SendText("x"); }},
        {"ReceiveLength", [](ClientSocket &s) { (void)s.ReceiveLength(); }},
        {"ReceiveText", [](ClientSocket &s) { (void)s.ReceiveText(); }},
    };
    for (const auto &[name, operation] : operations) {
        // Labels any failing expectation below with the operation's name, so a failure shows which
        // of the three operations it came from.
        SCOPED_TRACE(name);
        ClientSocket socket;
        EXPECT_FALSE(socket.Active());
        EXPECT_THROW(operation(socket), SocketError);
    }
}

// A freshly made socket does not start at the blocking type. Open raises for that starting type
// and for NonBlocking, and a failed Open leaves the socket inactive. Only after the type is set to
// Blocking does Open connect to the server.
TEST(ClientSocketTest, OnlyTheBlockingTypeOpens)
{
    LoopbackServer server([](Connection &) {});
    ClientSocket socket;
    socket.SetHost("127.0.0.1");
    socket.SetPort(server.Port());
    EXPECT_THROW(socket.Open(), SocketError) << "a socket left at the non-blocking type";
    socket.SetClientType(ClientType::NonBlocking);
    EXPECT_THROW(socket.Open(), SocketError);
    EXPECT_FALSE(socket.Active());
    socket.SetClientType(ClientType::Blocking);
    socket.Open();
    EXPECT_TRUE(socket.Active());
}

// host is the text the client connects to. serverFamily is the family the loopback server listens
// with, so a name and an address can both be tested against the same kind of server.
struct AddressCase {
    const char *name;
    const char *host;
    int serverFamily;
};

// Lets GoogleTest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const AddressCase &value, std::ostream *out)
{
    *out << value.name;
}

class ClientSocketAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ClientSocketAddressTest, OpensAndClosesOverEitherFamily)
{
    const AddressCase &param = GetParam();
    LoopbackServer server([](Connection &) {}, param.serverFamily);
    // Without a usable IPv6 loopback the server cannot bind, so that case is skipped rather than
    // failed.
    if (!server.Listening()) {
        GTEST_SKIP() << "cannot listen on the loopback interface for this address family";
    }
    ClientSocket socket;
    OpenBlocking(socket, param.host, server.Port());
    EXPECT_TRUE(socket.Active());
    socket.Close();
    EXPECT_FALSE(socket.Active());
    // A second Close on an already closed socket must change nothing.
    socket.Close(); // a second close is harmless
    EXPECT_FALSE(socket.Active());
}

// The generator turns each case's name into the test's suffix, for example
// Families/ClientSocketAddressTest.OpensAndClosesOverEitherFamily/Ipv6Literal.
INSTANTIATE_TEST_SUITE_P(
    Families, ClientSocketAddressTest,
    testing::Values(AddressCase{"Ipv4Literal", "127.0.0.1", AF_INET},
                    AddressCase{"Ipv6Literal", "::1", AF_INET6},
                    // Tries every address the name resolves to until one answers.
                    AddressCase{"NameOfIpv4Server", "localhost", AF_INET}),
    [](const testing::TestParamInfo<AddressCase> &info) { return info.param.name; });

struct FailureCase {
    const char *name;
    // host and port are functions, so they are computed only when the test body calls them.
    // ClosedPort therefore binds its socket when the case runs, not when the cases are built.
    std::function<std::string()> host;
    std::function<std::uint16_t()> port;
};

void PrintTo(const FailureCase &value, std::ostream *out)
{
    *out << value.name;
}

class ClientSocketFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ClientSocketFailureTest, OpenRaisesAndStaysInactive)
{
    const FailureCase &param = GetParam();
    ClientSocket socket;
    EXPECT_THROW(OpenBlocking(socket, param.host(), param.port()), SocketError);
    EXPECT_FALSE(socket.Active());
}

// Refused uses a port where nothing listens. Names under .invalid never resolve. The empty host
// must also fail rather than connect anywhere.
INSTANTIATE_TEST_SUITE_P(
    Unreachable, ClientSocketFailureTest,
    testing::Values(
        FailureCase{"Refused", [] { return std::string("127.0.0.1"); }, test::ClosedPort},
        FailureCase{"UnresolvableName", [] { return std::string("no-such-host.invalid"); },
                    [] { return std::uint16_t{80}; }},
        FailureCase{"EmptyName", [] { return std::string(); }, [] { return std::uint16_t{80}; }}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST(ClientSocketTest, SendsEveryByteAsItIs)
{
    // The s suffix keeps the embedded NUL, which a plain char pointer would end the string at. The
    // high bytes check that nothing is altered on the way.
    const std::string bytes = "GET /\r\n\0\xff\x80 tail\r\n\r\n"s;
    LoopbackServer server([](Connection &) {});
    {
        // The socket is destroyed at the end of this block, which closes the connection. That ends
        // the server's WaitForClose, so Received can join the server thread and return what
        // arrived.
        ClientSocket socket;
        OpenBlocking(socket, "127.0.0.1", server.Port());
        socket.SendText(bytes.substr(0, 7));
        // An empty send must neither fail nor add bytes between the two halves.
        socket.SendText("");
        socket.SendText(bytes.substr(7));
    }
    EXPECT_EQ(server.Received(), bytes);
}

TEST(ClientSocketTest, ReceiveTakesWhatHasArrivedUpToTheLimitWithoutWaiting)
{
    Signal sent;
    LoopbackServer server([&](Connection &connection) {
        connection.Send("abcdef");
        sent.Raise();
    });
    ClientSocket socket;
    OpenBlocking(socket, "127.0.0.1", server.Port());
    // The signal shows the server has sent. The sleep gives the loopback interface time to
    // deliver, so all six bytes are waiting before the first read.
    ASSERT_TRUE(sent.Wait());
    std::this_thread::sleep_for(50ms);

    EXPECT_EQ(socket.ReceiveLength(), 6U);
    // ReceiveText with a limit takes only that many bytes (4 of the 6), leaving 2. Without an
    // argument it takes everything that is waiting.
    EXPECT_EQ(socket.ReceiveText(4), "abcd");
    EXPECT_EQ(socket.ReceiveLength(), 2U);
    EXPECT_EQ(socket.ReceiveText(), "ef");
    EXPECT_EQ(socket.ReceiveLength(), 0U);
    // Nothing waiting: returns at once with nothing rather than blocking.
    EXPECT_EQ(socket.ReceiveText(), "");
    EXPECT_EQ(socket.ReceiveText(0), "");
}

TEST(ClientSocketTest, SendingToAResetConnectionRaisesEveryTime)
{
    // Writing after a reset is what raises SIGPIPE by default; the socket
    // must turn every such write into an error the check can catch.
    Signal opened;
    // The order matters here. The server resets only after the client has opened, and the client
    // sends only after the reset. The 50 ms sleep lets the reset reach the client first.
    Signal reset;
    LoopbackServer server([&](Connection &connection) {
        EXPECT_TRUE(opened.Wait());
        connection.Reset();
        reset.Raise();
    });
    ClientSocket socket;
    OpenBlocking(socket, "127.0.0.1", server.Port());
    opened.Raise();
    ASSERT_TRUE(reset.Wait());
    std::this_thread::sleep_for(50ms);
    // Every attempt must raise, not just the first, so a later write cannot end the process with a
    // signal.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_THROW(socket.SendText("GET / HTTP/1.1\r\n"), SocketError);
    }
}

// A listener that never accepts and whose queue is full drops further
// connection attempts, which is what an unreachable host looks like.
class SilentListener {
public:
    // The backlog of 0 and the absence of any accept mean the queue fills after very few
    // connections. Errors here are not checked.
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(fd_, 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;
    ~SilentListener() { ::close(fd_); }

    [[nodiscard]] std::uint16_t Port() const { return port_; }

    // Fills the queue; false when the system takes every attempt anyway.
    bool Fill()
    {
        // Up to 16 clients connect, each with a 200 ms limit. The first one that fails shows the
        // queue is full, and the method returns true. If all 16 are taken, it returns false.
        for (int i = 0; i < 16; ++i) {
            auto socket = std::make_unique<ClientSocket>();
            socket->SetConnectLimit(200ms);
            try {
                OpenBlocking(*socket, "127.0.0.1", port_);
            } catch (const SocketError &) {
                return true;
            }
            // Each connected client is kept alive so its connection keeps occupying a place in the
            // queue.
            queued_.push_back(std::move(socket));
        }
        return false;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    // Holds the queued clients until the listener is destroyed, so the queue stays full for the
    // whole test.
    std::vector<std::unique_ptr<ClientSocket>> queued_;
};

TEST(ClientSocketTest, OpenGivesUpAtTheConnectLimit)
{
    SilentListener listener;
    // Some systems take connections past the backlog. There the limit cannot be shown, so the test
    // is skipped.
    if (!listener.Fill()) {
        GTEST_SKIP() << "this system accepts connections beyond the listen queue";
    }
    ClientSocket socket;
    socket.SetConnectLimit(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(OpenBlocking(socket, "127.0.0.1", listener.Port()), SocketError);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(socket.Active());
    // Reaching at least 300 ms shows the client waited out its own limit and did not fail early.
    EXPECT_GE(waited, 300ms);
    // The system's own time-out is far longer; this shows ours was used.
    EXPECT_LT(waited, 5s);
}

// A name server that does not answer: the lookup blocks until the test
// ends (or half a minute has passed), as getaddrinfo would.
class SilentResolver {
public:
    // Releasing in the destructor ends any lookup still waiting, so no thread stays blocked for
    // the full 30 seconds after the test.
    ~SilentResolver() { Release(); }

    [[nodiscard]] ResolveFunction Function() const
    {
        return
            [state = state_](const std::string &, std::uint16_t, std::vector<ResolvedAddress> &) {
                std::unique_lock lock(state->mutex);
                // Waits until done is set or 30 s pass. Either way the answer is EAI_AGAIN and no
                // address is ever added.
                state->released.wait_for(lock, 30s, [&state] { return state->done; });
                return EAI_AGAIN;
            };
    }
    void Release()
    {
        // done is set under the mutex, so a waiter checking the predicate cannot miss the change
        // between its check and its wait.
        const std::lock_guard lock(state_->mutex);
        state_->done = true;
        state_->released.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool done = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(ClientSocketTest, NameLookupGivesUpAtTheConnectLimit)
{
    SilentResolver resolver;
    ClientSocket socket;
    socket.SetConnectLimit(300ms);
    socket.SetResolver(resolver.Function());
    const auto start = std::chrono::steady_clock::now();
    try {
        OpenBlocking(socket, "silent.example", 80);
        ADD_FAILURE() << "Open returned without a name server";
    } catch (const SocketError &error) {
        // The error text must name the limit that ran out, which shows the socket's own timer
        // fired and not the resolver.
        EXPECT_NE(std::string(error.what()).find("no answer within 300 ms"), std::string::npos)
            << error.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(socket.Active());
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s) << "the lookup was waited for beyond the limit";
}

TEST(ClientSocketTest, ResolverAnswerIsConnectedTo)
{
    // A slow but answering name server: what it gives is what is connected,
    // and its answer within the limit is no failure.
    LoopbackServer server([](Connection &) {});
    int calls = 0;
    ClientSocket socket;
    socket.SetConnectLimit(2s);
    socket.SetResolver([&calls](const std::string &host, std::uint16_t port,
                                std::vector<ResolvedAddress> &addresses) {
        ++calls;
        std::this_thread::sleep_for(100ms);
        // Only server.example is mapped to the loopback address; any other name would fail to
        // resolve. A successful Open therefore proves the resolver's answer was used. The 100 ms
        // delay is well inside the 2 s limit.
        return SystemResolve(host == "server.example" ? "127.0.0.1" : "no-such-host.invalid", port,
                             addresses);
    });
    OpenBlocking(socket, "server.example", server.Port());
    EXPECT_TRUE(socket.Active());
    // Exactly one lookup is made for the one Open.
    EXPECT_EQ(calls, 1);

    // A resolver's own failure is reported as soon as it comes.
    socket.SetResolver([](const std::string &, std::uint16_t, std::vector<ResolvedAddress> &) {
        return EAI_NONAME;
    });
    // The socket is still open from the first Open here. The failed reopen must raise and leave it
    // inactive, not still connected.
    EXPECT_THROW(OpenBlocking(socket, "server.example", server.Port()), SocketError);
    EXPECT_FALSE(socket.Active());
}

} // namespace
} // namespace orvane
