#pragma once

// How much memory this process can still have, asked of the system only for
// pictures large enough for the answer to matter: the asking takes a score of
// system calls, more than reading an everyday picture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Pictures that need less than this are not checked: what they cannot have
// fails as the allocation fails.
inline constexpr std::uint64_t kMemoryCheckedFrom = std::uint64_t{64} << 20U;

// Bytes this process can still allocate: the least of the memory the system
// reports available, the room left in the memory cgroup and every cgroup above
// it (version 2 and version 1), and the room left under the address-space and
// data-size limits.
[[nodiscard]] std::uint64_t availableMemory();

// The most that something needing `wanted` bytes may take: `wanted` itself
// below kMemoryCheckedFrom, availableMemory() from there on.
[[nodiscard]] std::uint64_t memoryLimitFor(std::uint64_t wanted);

// The room left in the memory cgroups that `selfCgroup` (the text of
// /proc/self/cgroup) names, at their own level and every one above, under the
// cgroup file systems mounted at `root`; nothing where no limit is set.
[[nodiscard]] std::optional<std::uint64_t> cgroupRoom(std::string_view selfCgroup, const std::string &root);
