#pragma once

// lib
#include "Webupdate.h"

// Std
#include <functional>
#include <string>

namespace orvane {

// Shows one box to the user: text first, then caption.
using ShowMessage = std::function<void(const std::string &text, const std::string &caption)>;

// Help > Check For Updates: asks the update server and tells the user only
// when a newer version exists. A failed check says nothing, as the update
// check itself promises; the result, false when the server gave no answer,
// lets the window say so in its status line.
bool CheckForUpdates(const ShowMessage &show, const UpdateCheckConfig &config = {});

} // namespace orvane
