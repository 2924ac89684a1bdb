#pragma once

// The bytes a file reader works on and the place a writer's bytes go: a
// file on disk, or memory.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

// Random-access bytes of a whole file, read where they lie: a file on disk is
// read in place rather than copied into memory first.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource &) = delete;
    ByteSource &operator=(const ByteSource &) = delete;
    virtual ~ByteSource() = default;

    // The length of the file as it was when opened.
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    // Copies up to `count` bytes from `offset` into `into`; fewer only where
    // the file ends. A failing device throws EReadError.
    virtual std::size_t readAt(std::uint64_t offset, std::uint8_t *into, std::size_t count) = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t *into, std::size_t count) override {
        if (offset >= bytes_.size()) {
            return 0;
        }
        const auto start = static_cast<std::size_t>(offset);
        const std::size_t n = count < bytes_.size() - start ? count : bytes_.size() - start;
        if (n > 0) {
            std::memcpy(into, bytes_.data() + start, n);
        }
        return n;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// Where written bytes go. A failing device throws EWriteError.
class ByteSink {
public:
    ByteSink() = default;
    ByteSink(const ByteSink &) = delete;
    ByteSink &operator=(const ByteSink &) = delete;
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
};

class MemoryByteSink final : public ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};
