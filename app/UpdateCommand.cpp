/*
 * Asks the update server and shows a box only when a newer version exists.
 */
#include "UpdateCommand.h"

// lib
#include "BuildConfig.h"

// Std
#include <string>

namespace orvane {

bool CheckForUpdates(const ShowMessage &show, const UpdateCheckConfig &config)
{
    const UpdateCheckResult result = CheckUpdateServer(config);
    if (result.available) {
        show(std::string("An Updated version exists, please visit ") + UpdateHost, "Update Exists");
    }
    // An empty reply counts as no answer from the server.
    return !result.reply.empty();
}

} // namespace orvane
