#pragma once

// lib
#include "Webupdate.h"
#include "commands/WindowOperations.h"

namespace orvane {

// Help > Check For Updates: asks the update server and tells the user only
// when a newer version exists. A failed check says nothing, as the update
// check itself promises; the result, false when the server gave no answer,
// lets the window say so in its status line.
bool CheckForUpdates(WindowOperations &window, const UpdateCheckConfig &config = {});

} // namespace orvane
