#include "UpdateCommand.h"

// lib
#include "BuildConfig.h"

// Std
#include <string>

namespace orvane {

bool CheckForUpdates(WindowOperations &window, const UpdateCheckConfig &config)
{
    const UpdateCheckResult result = CheckUpdateServer(config);
    if (result.available) {
        window.MessageBox(std::string("An Updated version exists, please visit ") + UpdateHost,
                          "Update Exists");
    }
    return !result.reply.empty();
}

} // namespace orvane
