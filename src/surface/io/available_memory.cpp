#include "surface/io/available_memory.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

std::optional<std::uint64_t> readNumberAfter(const std::string &path, const char *key) {
    std::FILE *file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> result;
    std::array<char, 256> line{};
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr) {
        if (std::strncmp(line.data(), key, keyLength) == 0) {
            char *end = nullptr;
            const unsigned long long value = std::strtoull(line.data() + keyLength, &end, 10);
            if (end != line.data() + keyLength) {
                result = value;
            }
            break;
        }
    }
    std::fclose(file);
    return result;
}

std::string readText(const char *path) {
    std::string text;
    std::FILE *file = std::fopen(path, "re");
    if (file == nullptr) {
        return text;
    }
    std::array<char, 4096> piece{};
    for (std::size_t n = 0; (n = std::fread(piece.data(), 1, piece.size(), file)) > 0;) {
        text.append(piece.data(), n);
    }
    std::fclose(file);
    return text;
}

// Fields of /proc/self/statm, in bytes: total program size and data + stack.
std::optional<std::pair<std::uint64_t, std::uint64_t>> processMemory() {
    std::FILE *file = std::fopen("/proc/self/statm", "re");
    if (file == nullptr) {
        return std::nullopt;
    }
    unsigned long long size = 0;
    unsigned long long resident = 0;
    unsigned long long shared = 0;
    unsigned long long text = 0;
    unsigned long long lib = 0;
    unsigned long long data = 0;
    const int fields =
        std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data);
    std::fclose(file);
    if (fields != 6) {
        return std::nullopt;
    }
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return std::pair{size * page, data * page};
}

std::uint64_t roomUnderLimit(int resource, std::optional<std::uint64_t> used) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t inUse = used.value_or(0);
    return limit.rlim_cur > inUse ? limit.rlim_cur - inUse : 0;
}

// The folder of a cgroup and of each cgroup above it, the cgroup's own first.
std::vector<std::string> groupAndAncestors(const std::string &base, std::string_view group) {
    std::vector<std::string> folders;
    std::string path(group);
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    for (;;) {
        folders.push_back(base + path);
        if (path.empty()) {
            break;
        }
        path.erase(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    }
    return folders;
}

// The least room of the folders that hold both files: the limit (a number,
// or "max" for none, which reads as no number) and the usage.
std::optional<std::uint64_t> leastRoom(const std::vector<std::string> &folders, const char *limitFile,
                                       const char *usageFile) {
    std::optional<std::uint64_t> least;
    for (const std::string &folder : folders) {
        const auto limit = readNumberAfter(folder + "/" + limitFile, "");
        if (!limit) {
            continue;
        }
        const auto usage = readNumberAfter(folder + "/" + usageFile, "");
        if (!usage) {
            continue;
        }
        const std::uint64_t room = *limit > *usage ? *limit - *usage : 0;
        least = least ? std::min(*least, room) : room;
    }
    return least;
}

std::optional<std::uint64_t> least(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (a && b) {
        return std::min(*a, *b);
    }
    return a ? a : b;
}

} // namespace

std::optional<std::uint64_t> cgroupRoom(std::string_view selfCgroup, const std::string &root) {
    std::optional<std::uint64_t> room;
    // Each line is "hierarchy:controllers:path"; version 2 has hierarchy 0 and
    // no controllers, version 1 names the controllers of its hierarchy, whose
    // file system is mounted under the list of their names.
    while (!selfCgroup.empty()) {
        const std::size_t lineEnd = selfCgroup.find('\n');
        const std::string_view line = selfCgroup.substr(0, lineEnd);
        selfCgroup = lineEnd == std::string_view::npos ? std::string_view() : selfCgroup.substr(lineEnd + 1);
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            continue;
        }
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (line.substr(0, first) == "0" && controllers.empty()) {
            for (const char *mount : {"", "/unified"}) {
                room = least(
                    room, leastRoom(groupAndAncestors(root + mount, group), "memory.max", "memory.current"));
            }
            continue;
        }
        bool memory = false;
        for (std::string_view rest = controllers; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            memory = memory || rest.substr(0, comma) == "memory";
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        if (memory) {
            room = least(room, leastRoom(groupAndAncestors(root + "/" + std::string(controllers), group),
                                         "memory.limit_in_bytes", "memory.usage_in_bytes"));
        }
    }
    return room;
}

std::uint64_t availableMemory() {
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    if (const auto kib = readNumberAfter("/proc/meminfo", "MemAvailable:")) {
        room = *kib * 1024;
    } else {
        struct sysinfo info {};
        if (sysinfo(&info) == 0) {
            room = (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
        }
    }
    if (const auto cgroup = cgroupRoom(readText("/proc/self/cgroup"), "/sys/fs/cgroup")) {
        room = std::min(room, *cgroup);
    }
    const auto process = processMemory();
    room = std::min(room, roomUnderLimit(RLIMIT_AS, process ? std::optional(process->first) : std::nullopt));
    room =
        std::min(room, roomUnderLimit(RLIMIT_DATA, process ? std::optional(process->second) : std::nullopt));
    return room;
}

std::uint64_t memoryLimitFor(std::uint64_t wanted) {
    return wanted < kMemoryCheckedFrom ? wanted : availableMemory();
}
