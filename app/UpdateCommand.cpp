#include "UpdateCommand.h"

// lib
#include "BuildConfig.h"

// Std
#include <string>

namespace orvane {

void CheckForUpdates(WindowOperations &window, const UpdateCheckConfig &config)
{
    if (IsUpdateAvailable(config)) {
        window.MessageBox(std::string("An Updated version exists, please visit ") + UpdateHost,
                          "Update Exists");
    }
}

} // namespace orvane
