// lib
#include "SettingsInputCheck.h"

// Std
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// libFuzzer entry point: any broken check is a crash, so the fuzzer keeps the
// input that shows it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string fault = orvane::fuzz::CheckSettingsInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "settings input check failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
