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

    ByteReader(std::span<const std::uint8_t> data, Failure onShort) : bytes_(data), fail_(onShort) {}

    [[nodiscard]] std::size_t position() const { return position_; }
    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }
    [[nodiscard]] bool has(std::size_t count) const { return count <= remaining(); }
    // The bytes [offset, offset + count) lie inside the span.
    [[nodiscard]] bool hasAt(std::uint64_t offset, std::uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    [[nodiscard]] std::uint8_t u8() { return take(1)[0]; }
    [[nodiscard]] std::uint16_t u16() { return le16(take(2).data()); }
    [[nodiscard]] std::uint32_t u32() { return le32(take(4).data()); }
    [[nodiscard]] std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // The next `count` bytes, consumed.
    [[nodiscard]] std::span<const std::uint8_t> bytes(std::size_t count) { return take(count); }
    void skip(std::size_t count) { (void)take(count); }
    void seek(std::uint64_t offset) {
        if (offset > bytes_.size()) {
            fail();
        }
        position_ = static_cast<std::size_t>(offset);
    }

    [[nodiscard]] std::uint8_t u8At(std::uint64_t offset) const { return at(offset, 1)[0]; }
    [[nodiscard]] std::uint16_t u16At(std::uint64_t offset) const { return le16(at(offset, 2).data()); }
    [[nodiscard]] std::uint32_t u32At(std::uint64_t offset) const { return le32(at(offset, 4).data()); }
    [[nodiscard]] std::int32_t i32At(std::uint64_t offset) const {
        return static_cast<std::int32_t>(u32At(offset));
    }
    [[nodiscard]] std::span<const std::uint8_t> bytesAt(std::uint64_t offset, std::uint64_t count) const {
        return at(offset, count);
    }

    [[noreturn]] void fail() const {
        fail_();
        __builtin_unreachable();
    }

private:
    [[nodiscard]] static std::uint16_t le16(const std::uint8_t *p) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8U));
    }
    [[nodiscard]] static std::uint32_t le32(const std::uint8_t *p) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U) |
               (static_cast<std::uint32_t>(p[2]) << 16U) | (static_cast<std::uint32_t>(p[3]) << 24U);
    }
    [[nodiscard]] std::span<const std::uint8_t> at(std::uint64_t offset, std::uint64_t count) const {
        if (!hasAt(offset, count)) {
            fail();
        }
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }
    [[nodiscard]] std::span<const std::uint8_t> take(std::size_t count) {
        const auto part = at(position_, count);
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
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8U));
    }
    void u32(std::uint32_t value) {
        for (unsigned shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void bytes(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    [[nodiscard]] const std::vector<std::uint8_t> &data() const { return bytes_; }
    [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};
