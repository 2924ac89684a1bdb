#pragma once

// Little-endian numbers in picture files: reading them from a bounded span of
// bytes, writing them to a growing buffer, and the byte sources and sinks that
// the file readers and the BMP writer work on.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

[[nodiscard]] inline std::uint16_t LoadU16(const std::uint8_t *p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8U));
}
[[nodiscard]] inline std::uint32_t LoadU32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U) |
           (static_cast<std::uint32_t>(p[2]) << 16U) | (static_cast<std::uint32_t>(p[3]) << 24U);
}
[[nodiscard]] inline std::int32_t LoadI32(const std::uint8_t *p) {
    return static_cast<std::int32_t>(LoadU32(p));
}

// Reads numbers one after the other from a span; a read past the end gives
// nothing and leaves the position where it was.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] std::size_t Position() const { return position_; }
    [[nodiscard]] std::size_t Remaining() const { return bytes_.size() - position_; }
    [[nodiscard]] bool Has(std::size_t count) const { return count <= Remaining(); }

    [[nodiscard]] std::optional<std::uint8_t> U8() {
        if (!Has(1)) {
            return std::nullopt;
        }
        return bytes_[position_++];
    }
    [[nodiscard]] std::optional<std::uint16_t> U16() {
        if (!Has(2)) {
            return std::nullopt;
        }
        const std::uint16_t value = LoadU16(bytes_.data() + position_);
        position_ += 2;
        return value;
    }
    [[nodiscard]] std::optional<std::uint32_t> U32() {
        if (!Has(4)) {
            return std::nullopt;
        }
        const std::uint32_t value = LoadU32(bytes_.data() + position_);
        position_ += 4;
        return value;
    }
    [[nodiscard]] std::optional<std::int32_t> I32() {
        const auto value = U32();
        if (!value) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(*value);
    }
    // The next `count` bytes, consumed; nothing when fewer remain.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> Bytes(std::size_t count) {
        if (!Has(count)) {
            return std::nullopt;
        }
        const auto part = bytes_.subspan(position_, count);
        position_ += count;
        return part;
    }
    bool Skip(std::size_t count) {
        if (!Has(count)) {
            return false;
        }
        position_ += count;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Appends numbers to a buffer.
class ByteWriter {
public:
    void U8(std::uint8_t value) { bytes_.push_back(value); }
    void U16(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8U));
    }
    void U32(std::uint32_t value) {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void Bytes(std::span<const std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    [[nodiscard]] const std::vector<std::uint8_t> &Data() const { return bytes_; }
    [[nodiscard]] std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Random-access bytes of a whole file, read where they lie: a file on disk is
// read in place rather than copied into memory first.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource &) = delete;
    ByteSource &operator=(const ByteSource &) = delete;
    virtual ~ByteSource() = default;

    // The length of the file as it was when opened.
    [[nodiscard]] virtual std::uint64_t Size() const = 0;
    // Copies up to `count` bytes from `offset` into `into`; fewer only where
    // the file ends. A failing device throws EReadError.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t *into, std::size_t count) = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t *into, std::size_t count) override {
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
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

class MemoryByteSink final : public ByteSink {
public:
    void Write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    [[nodiscard]] std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};
