#pragma once

// lib
#include "BuildConfig.h"
#include "ClientSocket.h"

// Std
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// Blocks the calling thread for the given number of milliseconds.
using PauseFunction = std::function<void(int milliseconds)>;
void SleepMilliseconds(int milliseconds);

// The most of a reply that is kept; whatever arrives beyond it is not read,
// so a server cannot make the program hold unbounded memory.
inline constexpr std::size_t MaxReplyBytes = 64 * 1024;

// Where and how the check asks. The defaults are the real thing: the build's
// update host on port 80 with real pauses; the tests hand in a local server
// and a pause of their own.
struct UpdateCheckConfig {
    std::string host = UpdateHost;
    std::uint16_t port = 80;
    PauseFunction pause = SleepMilliseconds;
    // The name lookup and the connection together; with the two pauses of a
    // second this bounds how long the window waits.
    std::chrono::milliseconds connectLimit{2500};
    ResolveFunction resolve = SystemResolve;
};

struct UpdateCheckResult {
    bool available = false;
    std::string reply; // what was read from the server, at most MaxReplyBytes
};

// The text between the first "<version>" and the first "</version>", as it
// stands (nothing trimmed); empty when either is missing or they hold nothing
// between them in that order.
[[nodiscard]] std::string_view VersionText(std::string_view reply);

// True when the version text sorts after ProgramVersion in plain byte order.
// Text order, not numeric: "0.3.0.1000" is not newer than "0.3.0.476".
[[nodiscard]] bool IsNewerVersion(std::string_view versionText);

// Asks the server for its version text and compares it with ours. Never
// raises and never shows anything: every failure reads as "no update".
[[nodiscard]] UpdateCheckResult CheckUpdateServer(const UpdateCheckConfig &config = {});
[[nodiscard]] bool IsUpdateAvailable(const UpdateCheckConfig &config = {});

} // namespace orvane
