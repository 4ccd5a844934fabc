// lib
#include "Webupdate.h"
#include "BuildConfig.h"
#include "LoopbackServer.h"
#include "UpdateCommand.h"
#include "Version.h"

// Std
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// POSIX
#include <netdb.h>

// GoogleTest
#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::Connection;
using test::LoopbackServer;
using test::Signal;

// The check must send exactly these bytes and nothing more. server.Received() is compared with
// them byte for byte.
const std::string ExpectedRequest = "GET /version/orvane.xml HTTP/1.1\r\n"
                                    "Host: 127.0.0.1\r\n"
                                    "\r\n";
// One box the update command showed.
struct Message {
    std::string text;
    std::string caption;
    // The defaulted comparison lets vectors of boxes be checked with a single EXPECT_EQ.
    bool operator==(const Message &) const = default;
};

// The boxes the update command shows, in order.
struct Boxes {
    std::vector<Message> messages;
    // The callback captures this, so the Boxes must outlive every call to it. Each call appends
    // the text and caption in the order shown.
    [[nodiscard]] ShowMessage Show()
    {
        return [this](const std::string &text, const std::string &caption) {
            messages.push_back({text, caption});
        };
    }
};

// The one box a newer version should produce, built from the build's UpdateHost.
const Message UpdateMessage{std::string("An Updated version exists, please visit ") + UpdateHost,
                            "Update Exists"};

// ---------------------------------------------------------------------------
// The version text and its comparison, without a server.

struct VersionCase {
    const char *name;
    std::string reply;
    std::string versionText;
    bool newer;
};

void PrintTo(const VersionCase &value, std::ostream *out)
{
    *out << value.name;
}

class VersionTextTest : public testing::TestWithParam<VersionCase> {};

// The cases show the rules. The text lies between the first "<version>" and the first "</version>"
// in the reply, and is empty if either is missing or the close comes first. It is then compared
// byte by byte, unsigned, against the build's version, which the cases take to be 0.3.0.476.
TEST_P(VersionTextTest, FirstTagsThenByteOrder)
{
    const VersionCase &param = GetParam();
    const std::string_view text = VersionText(param.reply);
    EXPECT_EQ(text, param.versionText);
    EXPECT_EQ(IsNewerVersion(text), param.newer);
}

// Worked examples follow. "0.3.0.1000" first differs at '1' against '4', so it is older.
// "0.3.0.4760" extends ours, so it is newer. A leading '\n' sorts below '0'. In NestedOpenTag the
// text begins with '<', which sorts above '0'.
const VersionCase VersionCases[] = {
    {"Same", "<version>0.3.0.476</version>", "0.3.0.476", false},
    {"NextBuild", "<version>0.3.0.477</version>", "0.3.0.477", true},
    {"NextMinor", "<version>0.3.1</version>", "0.3.1", true},
    {"NextMajor", "<version>1.0</version>", "1.0", true},
    // Text order, not numbers: '1' sorts below '4'.
    {"MoreDigitsSortLower", "<version>0.3.0.1000</version>", "0.3.0.1000", false},
    {"LeadingBlankSortsLow", "<version> 0.3.0.500</version>", " 0.3.0.500", false},
    {"OlderBuild", "<version>0.3.0.475</version>", "0.3.0.475", false},
    {"OursIsPrefix", "<version>0.3.0.4760</version>", "0.3.0.4760", true},
    {"PrefixOfOurs", "<version>0.3.0.47</version>", "0.3.0.47", false},
    // Bytes compare unsigned: 0xFF is above every digit.
    {"HighByte", "<version>\xff</version>", "\xff", true},
    {"HighByteAfterOurs", "<version>0.3.0.476\x80</version>", "0.3.0.476\x80", true},
    {"LineEndsKept", "<version>\n0.3.0.477\n</version>", "\n0.3.0.477\n", false},
    {"Empty", "<version></version>", "", false},
    {"NoReply", "", "", false},
    {"NoTags", "HTTP/1.1 404 Not Found\r\n\r\n", "", false},
    {"NoOpenTag", "0.3.0.477</version>", "", false},
    {"NoCloseTag", "<version>0.3.0.477", "", false},
    {"CloseTagCut", "<version>0.3.0.477</versio", "", false},
    {"CloseBeforeOpen", "</version><version>0.3.0.477</version>", "", false},
    {"TagsAreCaseSensitive", "<VERSION>0.3.0.477</VERSION>", "", false},
    {"FirstPairOnly", "<version>0.3.0.400</version><version>0.3.0.477</version>", "0.3.0.400",
     false},
    {"NestedOpenTagIsText", "<version><version>0.3.0.1</version>", "<version>0.3.0.1", true},
    {"HttpReply",
     "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n"
     "<?xml version=\"1.0\"?>\n<orvane><version>0.3.0.477</version></orvane>\n",
     "0.3.0.477", true},
};

INSTANTIATE_TEST_SUITE_P(Replies, VersionTextTest, testing::ValuesIn(VersionCases),
                         [](const testing::TestParamInfo<VersionCase> &info) {
                             return info.param.name;
                         });

TEST(UpdateCheckConfigTest, DefaultsAskTheBuildsHostOnPort80)
{
    // A default config asks the build's UpdateHost on port 80, with a 2.5 s connect limit and a
    // pause function set.
    const UpdateCheckConfig config;
    EXPECT_EQ(config.host, UpdateHost);
    EXPECT_EQ(config.port, 80);
    EXPECT_EQ(config.connectLimit, 2500ms);
    EXPECT_TRUE(config.pause);
}

// ---------------------------------------------------------------------------
// The whole check against a server on the loopback interface.

// Stands in for the real pauses: records them, and lets the server finish
// its part before the check goes on, so the order of events is the real one
// without the seconds.
struct FakePause {
    std::vector<int> calls;
    Signal *beforeSend = nullptr;    // awaited in the pause before the request
    Signal *beforeReceive = nullptr; // awaited in the pause after the request

    // The first call is the pause before the request and waits for beforeSend. Each later call
    // waits for beforeReceive. Every requested length is recorded, so a test can check both that
    // the pauses happened and how long they were.
    [[nodiscard]] PauseFunction Function()
    {
        return [this](int milliseconds) {
            calls.push_back(milliseconds);
            Signal *awaited = calls.size() == 1 ? beforeSend : beforeReceive;
            if (awaited != nullptr) {
                EXPECT_TRUE(awaited->Wait()) << "the server never got to its part";
                // Lets the loopback interface hand the last bytes over.
                std::this_thread::sleep_for(50ms);
            }
        };
    }
};

// The check asks for two pauses of one second each.
const std::vector<int> BothPauses = {1000, 1000};

// Every check must leave the descriptors as it found them.
class UpdateCheckTest : public testing::Test {
protected:
    // The servers are locals of the test body, so they are gone before TearDown. Any extra
    // descriptor left then belongs to the check.
    void SetUp() override { descriptors_ = test::OpenDescriptorCount(); }
    void TearDown() override
    {
        EXPECT_EQ(test::OpenDescriptorCount(), descriptors_) << "a socket was left open";
    }

    // connectLimit and resolve keep their defaults. The pause function refers to the FakePause,
    // which must outlive every use of this config.
    static UpdateCheckConfig LocalConfig(std::uint16_t port, FakePause &pause)
    {
        UpdateCheckConfig config;
        config.host = "127.0.0.1";
        config.port = port;
        config.pause = pause.Function();
        return config;
    }

private:
    int descriptors_ = 0;
};

struct ReplyCase {
    const char *name;
    std::vector<std::string> pieces; // sent one after the other, before the second pause ends
    // Whether the update box is expected.
    bool message;
};

void PrintTo(const ReplyCase &value, std::ostream *out)
{
    *out << value.name;
}

class UpdateReplyTest : public UpdateCheckTest, public testing::WithParamInterface<ReplyCase> {};

// The server takes the request, sends its pieces and lets the check go on.
LoopbackServer::Script SendPieces(const std::vector<std::string> &pieces, Signal &sent)
{
    // pieces and sent are captured by reference. The server is declared after the Signal and joins
    // in its destructor, so both outlive the script.
    return [&pieces, &sent](Connection &connection) {
        if (connection.ReadRequest()) {
            for (const std::string &piece : pieces) {
                connection.Send(piece);
                // The gap sends the pieces as separate arrivals, so the check must join them
                // before looking for tags.
                std::this_thread::sleep_for(10ms);
            }
        }
        // The signal is raised even when no request arrived, so the second pause does not wait its
        // full limit.
        sent.Raise();
    };
}

TEST_P(UpdateReplyTest, ReadsTheWholeReplyAndReportsOnlyANewerVersion)
{
    const ReplyCase &param = GetParam();
    std::string whole;
    for (const std::string &piece : param.pieces) {
        whole += piece;
    }

    {
        SCOPED_TRACE("the check itself");
        Signal sent;
        LoopbackServer server(SendPieces(param.pieces, sent));
        FakePause pause;
        pause.beforeReceive = &sent;
        const UpdateCheckResult result = CheckUpdateServer(LocalConfig(server.Port(), pause));
        EXPECT_EQ(result.reply, whole);
        EXPECT_EQ(result.available, param.message);
        EXPECT_EQ(pause.calls, BothPauses);
        EXPECT_EQ(server.Received(), ExpectedRequest);
    }
    {
        SCOPED_TRACE("Help > Check For Updates");
        Signal sent;
        LoopbackServer server(SendPieces(param.pieces, sent));
        FakePause pause;
        pause.beforeReceive = &sent;
        Boxes boxes;
        // CheckForUpdates returns whether any reply arrived, which differs from whether a box was
        // shown. In Same, for example, it is true with no box.
        EXPECT_EQ(CheckForUpdates(boxes.Show(), LocalConfig(server.Port(), pause)), !whole.empty())
            << "answered";
        const std::vector<Message> expected =
            param.message ? std::vector{UpdateMessage} : std::vector<Message>{};
        EXPECT_EQ(boxes.messages, expected);
        EXPECT_EQ(server.Received(), ExpectedRequest);
    }
}

const std::string Head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";

// Nothing has the server send no bytes, so the reply is empty and no box is shown.
INSTANTIATE_TEST_SUITE_P(
    Replies, UpdateReplyTest,
    testing::Values(
        ReplyCase{"Same", {Head + "<version>0.3.0.476</version>"}, false},
        ReplyCase{"Newer", {Head + "<version>0.3.0.477</version>"}, true},
        ReplyCase{"BareNewer", {"<version>0.3.0.477</version>"}, true},
        ReplyCase{"MoreDigits", {Head + "<version>0.3.0.1000</version>"}, false},
        ReplyCase{"LeadingBlank", {Head + "<version> 0.3.0.500</version>"}, false},
        ReplyCase{"InPieces", {Head + "<vers", "ion>0.3.0.4", "77</vers", "ion>\n"}, true},
        ReplyCase{"NoTags", {Head + "0.3.0.477"}, false},
        ReplyCase{"CloseBeforeOpen", {Head + "</version><version>0.3.0.477</version>"}, false},
        ReplyCase{"Nothing", {}, false}),
    [](const testing::TestParamInfo<ReplyCase> &info) { return info.param.name; });

// No beforeReceive is set, so the check reads at once, finds nothing and closes. Only that close
// lets the server send, which is too late to be read.
TEST_F(UpdateCheckTest, AReplyThatStartsAfterTheSecondPauseIsNotRead)
{
    // The server answers only once the check has closed, or after a few
    // seconds if it never does: a check that waits for the reply reads it
    // and shows the message.
    LoopbackServer server([](Connection &connection) {
        connection.ReadRequest();
        connection.WaitForClose(3s);
        connection.Send("<version>0.3.0.477</version>");
    });
    FakePause pause;
    const UpdateCheckResult result = CheckUpdateServer(LocalConfig(server.Port(), pause));
    EXPECT_FALSE(result.available);
    EXPECT_EQ(result.reply, "");
    EXPECT_EQ(pause.calls, BothPauses);
    EXPECT_EQ(server.Received(), ExpectedRequest);
}

// The first pause waits until the server's script has run. Whatever the send then meets, the check
// must end without a box.
TEST_F(UpdateCheckTest, AServerThatHangsUpGivesNoMessageAndNoCrash)
{
    // Sending into a connection the server has dropped must come back as an
    // error, not as a signal that ends the program.
    Signal closed;
    LoopbackServer server([&](Connection &) { closed.Raise(); });
    FakePause pause;
    pause.beforeSend = &closed;
    Boxes boxes;
    CheckForUpdates(boxes.Show(), LocalConfig(server.Port(), pause));
    EXPECT_TRUE(boxes.messages.empty());
}

struct UnreachableCase {
    const char *name;
    std::string host;
    bool closedPort;
};

void PrintTo(const UnreachableCase &value, std::ostream *out)
{
    *out << value.name;
}

class UpdateUnreachableTest : public UpdateCheckTest,
                              public testing::WithParamInterface<UnreachableCase> {};

TEST_P(UpdateUnreachableTest, GivesNoMessageAndDoesNotPause)
{
    const UnreachableCase &param = GetParam();
    FakePause pause;
    // ClosedPort runs only for the refused case. For the unresolvable name the port is never
    // reached.
    UpdateCheckConfig config = LocalConfig(param.closedPort ? test::ClosedPort() : 80, pause);
    config.host = param.host;
    Boxes boxes;
    EXPECT_FALSE(CheckForUpdates(boxes.Show(), config)) << "no answer";
    EXPECT_TRUE(boxes.messages.empty());
    // A failed connect ends the check before either pause.
    EXPECT_TRUE(pause.calls.empty());
    EXPECT_EQ(CheckUpdateServer(config).reply, "");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UpdateUnreachableTest,
    testing::Values(UnreachableCase{"Refused", "127.0.0.1", true},
                    UnreachableCase{"UnresolvableName", "no-such-host.invalid", false}),
    [](const testing::TestParamInfo<UnreachableCase> &info) { return info.param.name; });

struct HostCase {
    const char *name;
    const char *host;
    int serverFamily;
};

void PrintTo(const HostCase &value, std::ostream *out)
{
    *out << value.name;
}

class UpdateHostTest : public UpdateCheckTest, public testing::WithParamInterface<HostCase> {};

TEST_P(UpdateHostTest, TheHostHeaderCarriesTheHostTheCheckWasGiven)
{
    const HostCase &param = GetParam();
    Signal sent;
    const std::vector<std::string> reply = {"<version>0.3.0.477</version>"};
    LoopbackServer server(SendPieces(reply, sent), param.serverFamily);
    if (!server.Listening()) {
        GTEST_SKIP() << "cannot listen on the loopback interface for this address family";
    }
    FakePause pause;
    pause.beforeReceive = &sent;
    UpdateCheckConfig config = LocalConfig(server.Port(), pause);
    config.host = param.host;
    EXPECT_TRUE(IsUpdateAvailable(config));
    // The Host header carries the host exactly as given, so for IPv6 it is "::1" without brackets.
    EXPECT_EQ(server.Received(),
              std::string("GET /version/orvane.xml HTTP/1.1\r\nHost: ") + param.host + "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Hosts, UpdateHostTest,
                         testing::Values(HostCase{"Ipv4", "127.0.0.1", AF_INET},
                                         HostCase{"Ipv6", "::1", AF_INET6},
                                         HostCase{"Name", "localhost", AF_INET}),
                         [](const testing::TestParamInfo<HostCase> &info) {
                             return info.param.name;
                         });

struct FloodCase {
    const char *name;
    std::size_t tagOffset; // where the version sits in the flood
    bool message;
};

void PrintTo(const FloodCase &value, std::ostream *out)
{
    *out << value.name;
}

class UpdateFloodTest : public UpdateCheckTest, public testing::WithParamInterface<FloodCase> {};

TEST_P(UpdateFloodTest, KeepsNoMoreThanTheCapOfAHugeReply)
{
    const FloodCase &param = GetParam();
    constexpr std::size_t FloodBytes = 10 * 1024 * 1024;
    constexpr std::size_t Chunk = 64 * 1024;
    std::string flood(FloodBytes, 'x');
    // The 28 bytes are the whole tag pair. VersionCutAtTheCap places it so the cap falls inside
    // it, which loses the closing tag, so no version text is found.
    flood.replace(param.tagOffset, 28, "<version>0.3.0.477</version>");

    Signal sent;
    LoopbackServer server([&](Connection &connection) {
        connection.ReadRequest();
        // More than the cap must have arrived before the check reads; the
        // rest goes out while the check closes, and sending then fails.
        bool raised = false;
        for (std::size_t at = 0; at < flood.size(); at += Chunk) {
            if (!connection.Send(std::string_view(flood).substr(at, Chunk))) {
                break;
            }
            // The signal is raised after the first chunk whose end reaches twice the cap, so more
            // than the cap is already waiting when the check reads. The check then closes, and
            // later sends fail and end the loop.
            if (!raised && at + Chunk >= 2 * MaxReplyBytes) {
                sent.Raise();
                raised = true;
            }
        }
        // This covers a loop that stopped before reaching twice the cap. A second Raise changes
        // nothing.
        sent.Raise();
    });
    FakePause pause;
    pause.beforeReceive = &sent;
    const UpdateCheckResult result = CheckUpdateServer(LocalConfig(server.Port(), pause));
    // The reply is cut at exactly MaxReplyBytes and is the flood's start, never a later part of
    // it.
    EXPECT_EQ(result.reply.size(), MaxReplyBytes);
    EXPECT_EQ(result.reply, flood.substr(0, MaxReplyBytes));
    EXPECT_EQ(result.available, param.message);
    EXPECT_EQ(server.Received(), ExpectedRequest);
}

INSTANTIATE_TEST_SUITE_P(Floods, UpdateFloodTest,
                         testing::Values(FloodCase{"VersionFirst", 0, true},
                                         FloodCase{"VersionCutAtTheCap", MaxReplyBytes - 10, false},
                                         FloodCase{"VersionBeyondTheCap", 1024 * 1024, false}),
                         [](const testing::TestParamInfo<FloodCase> &info) {
                             return info.param.name;
                         });

TEST_F(UpdateCheckTest, RealPausesReadWhatCameWithinASecondOnly)
{
    // With the real pauses: a piece sent at once is read, a piece sent well
    // after the second pause is not, and the check takes both pauses.
    const std::string early = Head + "<version>0.3.0.477</version>";
    LoopbackServer server([&](Connection &connection) {
        if (connection.ReadRequest()) {
            connection.Send(early);
            // Here the real pauses run. The early piece is read about two seconds after the check
            // starts. The late piece leaves about 1.6 s after the early one, after that read.
            std::this_thread::sleep_for(1600ms);
            connection.Send("<version>late</version>");
        }
    });
    UpdateCheckConfig config;
    config.host = "127.0.0.1";
    config.port = server.Port();
    const auto start = std::chrono::steady_clock::now();
    const UpdateCheckResult result = CheckUpdateServer(config);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(result.available);
    EXPECT_EQ(result.reply, early);
    EXPECT_GE(took, 2000ms);
    EXPECT_EQ(server.Received(), ExpectedRequest);
}

// A name server that never answers must not hold the window: the check ends
// within the connect limit (plus the two pauses, which here cost nothing).
TEST_F(UpdateCheckTest, SilentNameServerHoldsTheWindowNoLongerThanTheLimit)
{
    // The shared_ptr captured by value keeps the Signal alive if the lookup outlives the test.
    // Raising it afterwards ends that lookup.
    auto released = std::make_shared<Signal>();
    FakePause pause;
    UpdateCheckConfig config = LocalConfig(80, pause);
    config.host = "silent.example";
    config.connectLimit = 300ms;
    config.resolve = [released](const std::string &, std::uint16_t,
                                std::vector<ResolvedAddress> &) {
        (void)released->Wait(30s);
        return EAI_AGAIN;
    };
    Boxes boxes;
    const auto start = std::chrono::steady_clock::now();
    CheckForUpdates(boxes.Show(), config);
    const auto waited = std::chrono::steady_clock::now() - start;
    released->Raise();
    EXPECT_TRUE(boxes.messages.empty());
    // The lookup fails before any connect, so neither pause runs.
    EXPECT_TRUE(pause.calls.empty());
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s) << "the window waited for the name server";
}

} // namespace
} // namespace orvane
