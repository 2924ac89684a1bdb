#pragma once

// A bounds-checked little-endian view of a metafile's bytes. Every read names
// its offset; a read that would leave the view gives 0, so a record shorter
// than its fixed part can never make a reader step outside the file.

#include "rtl/exceptions.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace metafile {

// What a reader fails with at the first byte that does not make a well-formed
// metafile.
[[noreturn]] inline void failInvalidMetafile() { throw EInvalidGraphic("Metafile is not valid"); }

class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] const std::uint8_t *data() const { return data_; }
    [[nodiscard]] bool has(std::size_t offset, std::size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }

    [[nodiscard]] std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? data_[offset] : 0; }
    [[nodiscard]] std::uint16_t u16(std::size_t offset) const {
        if (!has(offset, 2)) {
            return 0;
        }
        return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
    }
    [[nodiscard]] std::int16_t i16(std::size_t offset) const {
        return static_cast<std::int16_t>(u16(offset));
    }
    [[nodiscard]] std::uint32_t u32(std::size_t offset) const {
        if (!has(offset, 4)) {
            return 0;
        }
        return static_cast<std::uint32_t>(data_[offset]) |
               (static_cast<std::uint32_t>(data_[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(data_[offset + 3]) << 24);
    }
    [[nodiscard]] std::int32_t i32(std::size_t offset) const {
        return static_cast<std::int32_t>(u32(offset));
    }
    [[nodiscard]] float f32(std::size_t offset) const { return std::bit_cast<float>(u32(offset)); }

    // The part [offset, offset + count); empty when it does not lie inside.
    [[nodiscard]] ByteView sub(std::size_t offset, std::size_t count) const {
        if (!has(offset, count)) {
            return {};
        }
        return {data_ + offset, count};
    }
    // Everything from offset on; empty past the end.
    [[nodiscard]] ByteView from(std::size_t offset) const {
        if (offset >= size_) {
            return {};
        }
        return {data_ + offset, size_ - offset};
    }

private:
    const std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace metafile
