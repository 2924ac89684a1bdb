#pragma once

// Little-endian numbers of picture files: the one bounded reader that every
// file reader works with, and the writer of the BMP writer and of fixtures.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// Reads numbers one after the other, or at given offsets, from a span. Every
// read is checked: one that passes the end calls the reader's failure, which
// throws the format's own exception and does not return.
class ByteReader {
public:
    using Failure = void (*)();

    ByteReader(std::span<const std::uint8_t> bytes, Failure fail) : bytes_(bytes), fail_(fail) {}

    [[nodiscard]] std::size_t Position() const { return position_; }
    [[nodiscard]] std::size_t Size() const { return bytes_.size(); }
    [[nodiscard]] std::size_t Remaining() const { return bytes_.size() - position_; }
    [[nodiscard]] bool Has(std::size_t count) const { return count <= Remaining(); }
    // The bytes [offset, offset + count) lie inside the span.
    [[nodiscard]] bool HasAt(std::uint64_t offset, std::uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    [[nodiscard]] std::uint8_t U8() { return Take(1)[0]; }
    [[nodiscard]] std::uint16_t U16() { return Le16(Take(2).data()); }
    [[nodiscard]] std::uint32_t U32() { return Le32(Take(4).data()); }
    [[nodiscard]] std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    // The next `count` bytes, consumed.
    [[nodiscard]] std::span<const std::uint8_t> Bytes(std::size_t count) { return Take(count); }
    void Skip(std::size_t count) { (void)Take(count); }
    void Seek(std::uint64_t offset) {
        if (offset > bytes_.size()) {
            Fail();
        }
        position_ = static_cast<std::size_t>(offset);
    }

    [[nodiscard]] std::uint8_t U8At(std::uint64_t offset) const { return At(offset, 1)[0]; }
    [[nodiscard]] std::uint16_t U16At(std::uint64_t offset) const { return Le16(At(offset, 2).data()); }
    [[nodiscard]] std::uint32_t U32At(std::uint64_t offset) const { return Le32(At(offset, 4).data()); }
    [[nodiscard]] std::int32_t I32At(std::uint64_t offset) const {
        return static_cast<std::int32_t>(U32At(offset));
    }
    [[nodiscard]] std::span<const std::uint8_t> BytesAt(std::uint64_t offset, std::uint64_t count) const {
        return At(offset, count);
    }

    [[noreturn]] void Fail() const {
        fail_();
        __builtin_unreachable();
    }

private:
    [[nodiscard]] static std::uint16_t Le16(const std::uint8_t *p) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8U));
    }
    [[nodiscard]] static std::uint32_t Le32(const std::uint8_t *p) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U) |
               (static_cast<std::uint32_t>(p[2]) << 16U) | (static_cast<std::uint32_t>(p[3]) << 24U);
    }
    [[nodiscard]] std::span<const std::uint8_t> At(std::uint64_t offset, std::uint64_t count) const {
        if (!HasAt(offset, count)) {
            Fail();
        }
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }
    [[nodiscard]] std::span<const std::uint8_t> Take(std::size_t count) {
        const auto part = At(position_, count);
        position_ += count;
        return part;
    }

    std::span<const std::uint8_t> bytes_;
    Failure fail_;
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
