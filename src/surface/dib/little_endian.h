#pragma once

// Little-endian numbers of picture files: the one bounded reader that every
// file reader works with, and the writer of the BMP writer and of fixtures.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// Reads numbers one after the other, or at given offsets, from a span. Every
// read is checked. A strict reader (one given a failure) calls that failure
// at a read that passes the end; it throws the format's own exception and
// does not return. A lenient reader (one given none) reads such a number as
// 0 and such a part as empty: the metafile player plays a record shorter than
// its fixed part with zeros for what is missing, and can never step outside
// the file.
class ByteReader {
public:
    using Failure = void (*)();

    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> data) : bytes_(data) {}
    ByteReader(std::span<const std::uint8_t> data, Failure onShort) : bytes_(data), fail_(onShort) {}

    [[nodiscard]] std::size_t position() const { return position_; }
    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] const std::uint8_t *data() const { return bytes_.data(); }
    [[nodiscard]] std::span<const std::uint8_t> span() const { return bytes_; }
    [[nodiscard]] std::size_t remaining() const { return bytes_.size() - position_; }
    [[nodiscard]] bool has(std::size_t count) const { return count <= remaining(); }
    // The bytes [offset, offset + count) lie inside the span.
    [[nodiscard]] bool hasAt(std::uint64_t offset, std::uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    [[nodiscard]] std::uint8_t u8() { return *take(1); }
    [[nodiscard]] std::uint16_t u16() { return le16(take(2)); }
    [[nodiscard]] std::uint32_t u32() { return le32(take(4)); }
    [[nodiscard]] std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    // The next `count` bytes, consumed.
    [[nodiscard]] std::span<const std::uint8_t> bytes(std::size_t count) {
        const auto part = bytesAt(position_, count);
        position_ += part.size();
        return part;
    }
    void skip(std::size_t count) { (void)bytes(count); }
    // Past the end: a lenient reader stands at the end.
    void seek(std::uint64_t offset) {
        if (offset > bytes_.size()) {
            fail();
            offset = bytes_.size();
        }
        position_ = static_cast<std::size_t>(offset);
    }

    [[nodiscard]] std::uint8_t u8At(std::uint64_t offset) const { return *numberAt(offset, 1); }
    [[nodiscard]] std::uint16_t u16At(std::uint64_t offset) const { return le16(numberAt(offset, 2)); }
    [[nodiscard]] std::int16_t i16At(std::uint64_t offset) const {
        return static_cast<std::int16_t>(u16At(offset));
    }
    [[nodiscard]] std::uint32_t u32At(std::uint64_t offset) const { return le32(numberAt(offset, 4)); }
    [[nodiscard]] std::int32_t i32At(std::uint64_t offset) const {
        return static_cast<std::int32_t>(u32At(offset));
    }
    [[nodiscard]] float f32At(std::uint64_t offset) const { return std::bit_cast<float>(u32At(offset)); }
    // The bytes [offset, offset + count).
    [[nodiscard]] std::span<const std::uint8_t> bytesAt(std::uint64_t offset, std::uint64_t count) const {
        if (!hasAt(offset, count)) {
            fail();
            return {};
        }
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    }
    // A reader of the part [offset, offset + count), of the same kind.
    [[nodiscard]] ByteReader partAt(std::uint64_t offset, std::uint64_t count) const {
        return {bytesAt(offset, count), fail_};
    }
    // A reader of everything from offset on; past the end, as partAt.
    [[nodiscard]] ByteReader from(std::uint64_t offset) const {
        if (offset > bytes_.size()) {
            fail();
            return {{}, fail_};
        }
        return {bytes_.subspan(static_cast<std::size_t>(offset)), fail_};
    }

    // Calls a strict reader's failure; a lenient reader goes on.
    void fail() const {
        if (fail_ != nullptr) {
            fail_();
            __builtin_unreachable();
        }
    }

private:
    static constexpr std::array<std::uint8_t, 4> kZeros{};

    [[nodiscard]] static std::uint16_t le16(const std::uint8_t *p) {
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8U));
    }
    [[nodiscard]] static std::uint32_t le32(const std::uint8_t *p) {
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8U) |
               (static_cast<std::uint32_t>(p[2]) << 16U) | (static_cast<std::uint32_t>(p[3]) << 24U);
    }
    // The first byte of a number of `count` (at most 4) bytes at `offset`.
    [[nodiscard]] const std::uint8_t *numberAt(std::uint64_t offset, std::uint64_t count) const {
        if (!hasAt(offset, count)) {
            fail();
            return kZeros.data();
        }
        return bytes_.data() + offset;
    }
    [[nodiscard]] const std::uint8_t *take(std::size_t count) {
        const std::uint8_t *number = numberAt(position_, count);
        position_ = std::min(position_ + count, bytes_.size());
        return number;
    }

    std::span<const std::uint8_t> bytes_;
    Failure fail_ = nullptr;
    std::size_t position_ = 0;
};

// Writes a number's bytes, least significant first, at `at` of a buffer that
// holds them.
inline void storeU16(std::span<std::uint8_t> out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8U);
}
inline void storeU32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value) {
    storeU16(out, at, static_cast<std::uint16_t>(value));
    storeU16(out, at + 2, static_cast<std::uint16_t>(value >> 16U));
}

// Appends a number's bytes, least significant first, to a buffer.
inline void appendU16(std::vector<std::uint8_t> &out, std::uint16_t value) {
    out.resize(out.size() + 2);
    storeU16(out, out.size() - 2, value);
}
inline void appendU32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    out.resize(out.size() + 4);
    storeU32(out, out.size() - 4, value);
}

// Appends numbers to a buffer of its own.
class ByteWriter {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) { appendU16(bytes_, value); }
    void u32(std::uint32_t value) { appendU32(bytes_, value); }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void bytes(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    [[nodiscard]] const std::vector<std::uint8_t> &data() const { return bytes_; }
    [[nodiscard]] std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};
