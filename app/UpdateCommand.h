#pragma once

// lib
#include "Webupdate.h"
#include "WindowOperations.h"

namespace orvane {

// Help > Check For Updates: asks the update server and tells the user only
// when a newer version exists. A failed check says nothing, as the update
// check itself promises.
void CheckForUpdates(WindowOperations &window, const UpdateCheckConfig &config = {});

} // namespace orvane
