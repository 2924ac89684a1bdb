#pragma once

// The benchmark process's own memory, as the kernel counts it, for the
// figures of what a load or a paint costs.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// A "key:" line of /proc/self/status in KiB (VmRSS: now, VmHWM: the peak);
// 0 when there is none.
inline std::uint64_t statusKiB(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, length, key) == 0) {
            return std::strtoull(line.c_str() + length, nullptr, 10);
        }
    }
    return 0;
}
