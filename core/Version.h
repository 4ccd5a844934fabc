#pragma once

namespace orvane {

// The one version text of the program: the listing header, the about box and
// the update check all show or compare this exact string.
inline constexpr const char *ProgramVersion = "0.3.0.476";

} // namespace orvane
