#include "Webupdate.h"

// lib
#include "ClientSocket.h"
#include "Version.h"

// Std
#include <exception>
#include <thread>

namespace orvane {
namespace {

constexpr std::string_view OpenTag = "<version>";
constexpr std::string_view CloseTag = "</version>";

constexpr int ConnectPollMs = 500;
constexpr int ConnectPolls = 5;
// The server gets this long to answer; what comes later is not read.
constexpr int SettleMs = 1000;

bool WaitForConnection(const ClientSocket &socket, const PauseFunction &pause)
{
    for (int poll = 0; poll < ConnectPolls; ++poll) {
        if (socket.Active()) {
            return true;
        }
        pause(ConnectPollMs);
    }
    return false;
}

} // namespace

void SleepMilliseconds(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string_view VersionText(std::string_view reply)
{
    const std::size_t open = reply.find(OpenTag);
    const std::size_t close = reply.find(CloseTag);
    if (open == std::string_view::npos || close == std::string_view::npos) {
        return {};
    }
    const std::size_t begin = open + OpenTag.size();
    if (close <= begin) {
        return {};
    }
    return reply.substr(begin, close - begin);
}

bool IsNewerVersion(std::string_view versionText)
{
    // char_traits<char> compares as unsigned char, which is the byte order
    // wanted here whatever the signedness of char.
    return versionText.compare(ProgramVersion) > 0;
}

UpdateCheckResult CheckUpdateServer(const UpdateCheckConfig &config)
{
    UpdateCheckResult result;
    try {
        ClientSocket socket;
        socket.SetHost(config.host);
        socket.SetClientType(ClientType::Blocking);
        socket.SetPort(config.port);
        socket.SetConnectLimit(config.connectLimit);
        socket.SetResolver(config.resolve);
        socket.Open();
        if (!WaitForConnection(socket, config.pause)) {
            return result;
        }
        config.pause(SettleMs);

        socket.SendText("GET /version/orvane.xml HTTP/1.1\r\n");
        socket.SendText("Host: " + config.host + "\r\n");
        socket.SendText("\r\n");
        config.pause(SettleMs);

        // Only what has arrived by now; no waiting for more.
        while (result.reply.size() < MaxReplyBytes && socket.ReceiveLength() > 0) {
            const std::string piece = socket.ReceiveText(MaxReplyBytes - result.reply.size());
            if (piece.empty()) {
                break;
            }
            result.reply += piece;
        }
        socket.Close();

        result.available = IsNewerVersion(VersionText(result.reply));
    } catch (const std::exception &) {
        // A failed check is silent by design: the user asked for news, and
        // no news is what an unreachable or confused server gives.
        result.available = false;
    }
    return result;
}

bool IsUpdateAvailable(const UpdateCheckConfig &config)
{
    return CheckUpdateServer(config).available;
}

} // namespace orvane
