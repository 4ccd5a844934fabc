#include "DeferredInit.h"

// The bounds of the section cli/deferred-init.ld gathers the start-up
// functions in, which the linker names; weak, so that a link without the
// script (both null) runs nothing here.
extern "C" {
extern void (*const __start_orvane_deferred_init[])() __attribute__((weak, visibility("hidden")));
extern void (*const __stop_orvane_deferred_init[])() __attribute__((weak, visibility("hidden")));
}

namespace orvane::cli {

void RunDeferredInit()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    for (auto *run = __start_orvane_deferred_init; run != __stop_orvane_deferred_init; ++run) {
        (*run)();
    }
}

} // namespace orvane::cli
