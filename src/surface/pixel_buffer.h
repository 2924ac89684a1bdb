#pragma once

// Pixel memory: a byte array whose bytes start as zero without being written.
// The memory comes from calloc, which takes large blocks as fresh pages from
// the system; such pages read as zero and cost nothing until written. So a
// picture whose file supplies few of its pixels costs only the bytes it holds,
// and creating it takes no time, however large the picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

template <typename T> struct ZeroedAllocator {
    using value_type = T;

    ZeroedAllocator() = default;
    template <typename U> explicit ZeroedAllocator(const ZeroedAllocator<U> & /*other*/) noexcept {}

    [[nodiscard]] T *allocate(std::size_t count) {
        void *memory = std::calloc(count, sizeof(T));
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T *>(memory);
    }
    void deallocate(T *memory, std::size_t /*count*/) noexcept { std::free(memory); }

    // Default construction leaves calloc's zeros as they are.
    template <typename U> void construct(U *place) noexcept { ::new (static_cast<void *>(place)) U; }
    template <typename U, typename... Args> void construct(U *place, Args &&...args) {
        ::new (static_cast<void *>(place)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const ZeroedAllocator &, const ZeroedAllocator &) noexcept { return true; }
};

class PixelBuffer {
public:
    PixelBuffer() = default;
    // `size` zero bytes; std::bad_alloc when they cannot be had.
    explicit PixelBuffer(std::size_t size) : bytes_(size) {}
    // A copy of plain bytes.
    PixelBuffer(const std::vector<std::uint8_t> &bytes) : bytes_(bytes.begin(), bytes.end()) {} // NOLINT
    PixelBuffer(std::vector<std::uint8_t> &&bytes) : bytes_(bytes.begin(), bytes.end()) {}      // NOLINT
    PixelBuffer(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] std::uint8_t *data() noexcept { return bytes_.data(); }
    [[nodiscard]] const std::uint8_t *data() const noexcept { return bytes_.data(); }
    [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }
    [[nodiscard]] bool empty() const noexcept { return bytes_.empty(); }
    [[nodiscard]] std::uint8_t &operator[](std::size_t i) noexcept { return bytes_[i]; }
    [[nodiscard]] const std::uint8_t &operator[](std::size_t i) const noexcept { return bytes_[i]; }
    [[nodiscard]] auto begin() noexcept { return bytes_.begin(); }
    [[nodiscard]] auto end() noexcept { return bytes_.end(); }
    [[nodiscard]] auto begin() const noexcept { return bytes_.begin(); }
    [[nodiscard]] auto end() const noexcept { return bytes_.end(); }

    // Bytes added at the end are zero.
    void resize(std::size_t size) {
        const std::size_t old = bytes_.size();
        const bool inPlace = size <= bytes_.capacity();
        bytes_.resize(size);
        if (inPlace && size > old) {
            std::memset(bytes_.data() + old, 0, size - old);
        }
    }
    void clear() noexcept {
        bytes_.clear();
        bytes_.shrink_to_fit();
    }

    // The bytes as a plain vector (a copy).
    operator std::vector<std::uint8_t>() const { return {bytes_.begin(), bytes_.end()}; } // NOLINT

    friend bool operator==(const PixelBuffer &a, const PixelBuffer &b) { return a.bytes_ == b.bytes_; }
    friend bool operator==(const PixelBuffer &a, const std::vector<std::uint8_t> &b) {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }

private:
    std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>> bytes_;
};
