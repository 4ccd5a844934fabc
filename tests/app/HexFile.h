#pragma once

// Std
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace orvane::testing {

// Writes an Intel HEX file holding the given words (word address -> value),
// eight words to a record, with extended address records where needed.
inline bool WriteHexFile(const std::string &path,
                         const std::map<std::uint32_t, std::uint32_t> &words)
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::uint32_t upper = 0xFFFFFFFF;
    auto it = words.begin();
    while (it != words.end()) {
        const std::uint32_t first = it->first;
        const std::uint32_t byteAddress = first * 2;
        if ((byteAddress >> 16) != upper) {
            upper = byteAddress >> 16;
            const unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
            std::fprintf(file, ":02000004%04X%02X\n", upper, (0x100 - (sum & 0xFF)) & 0xFF);
        }
        std::string data;
        unsigned sum = 0;
        std::uint32_t count = 0;
        // A record holds consecutive words inside one 64 KiB byte page.
        while (it != words.end() && it->first == first + count && count < 8 &&
               ((it->first * 2) >> 16) == upper) {
            char bytes[8];
            const unsigned low = it->second & 0xFF;
            const unsigned high = (it->second >> 8) & 0xFF;
            std::snprintf(bytes, sizeof bytes, "%02X%02X", low, high);
            data += bytes;
            sum += low + high;
            ++count;
            ++it;
        }
        const unsigned offset = byteAddress & 0xFFFF;
        sum += count * 2 + (offset >> 8) + (offset & 0xFF);
        std::fprintf(file, ":%02X%04X00%s%02X\n", count * 2, offset, data.c_str(),
                     (0x100 - (sum & 0xFF)) & 0xFF);
    }
    std::fprintf(file, ":00000001FF\n");
    return std::fclose(file) == 0;
}

} // namespace orvane::testing
