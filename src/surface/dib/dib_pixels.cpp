/*
 * Converts between the bits under a colour mask and an 8-bit channel value. The constructor works
 * out the mask's shift, width and shape once, and decoding and encoding rely on them. Narrow
 * channels look their result up in a table built at compile time, wider ones calculate it.
 */
#include "surface/dib/dib_pixels.h"

#include <array>
#include <bit>

namespace {

// The width must be 1 or more, or the division is by zero. For 16 in 5 bits: (16 * 255 + 15) / 31
// = 132.
constexpr std::uint8_t scaleTo8Bits(std::uint64_t value, unsigned width) {
    const std::uint64_t maximum = (std::uint64_t{1} << width) - 1;
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

// Every value's 8 bits for each width up to MaskChannel::kTableBits (a width
// of 0 reads 0), made once when the program is built.
constexpr auto kScaledValues = [] {
    std::array<std::array<std::uint8_t, std::size_t{1} << MaskChannel::kTableBits>,
               MaskChannel::kTableBits + 1>
        tables{};
    for (unsigned width = 1; width <= MaskChannel::kTableBits; ++width) {
        for (std::uint64_t value = 0; value < (std::uint64_t{1} << width); ++value) {
            tables[width][value] = scaleTo8Bits(value, width);
        }
    }
    return tables;
}();

} // namespace

// A zero mask gets shift 0, since countr_zero would give 32, too far to shift. 0x7C00 gives shift
// 10, width 5 and one run; 0x0F0F has width 8 but is scattered.
MaskChannel::MaskChannel(std::uint32_t mask)
    : mask_(mask), shift_(mask == 0 ? 0 : static_cast<unsigned>(std::countr_zero(mask))),
      width_(static_cast<unsigned>(std::popcount(mask))) {
    contiguous_ = width_ == 0 || (mask >> shift_) == (std::uint64_t{1} << width_) - 1;
    if (width_ <= kTableBits) {
        scaled_ = kScaledValues[width_].data();
    }
}

std::uint8_t MaskChannel::decodeWide(std::uint32_t pixel) const {
    std::uint64_t value = 0;
    if (contiguous_) {
        value = (pixel & mask_) >> shift_;
    } else {
        unsigned out = 0;
        // Takes mask bits from the lowest up and packs them: mask 101 with pixel 100 gives binary
        // 10.
        for (std::uint32_t rest = mask_; rest != 0; rest &= rest - 1, ++out) {
            if ((pixel & rest & (0U - rest)) != 0) {
                value |= std::uint64_t{1} << out;
            }
        }
    }
    return width_ <= kTableBits ? scaled_[value] : scaleTo8Bits(value, width_);
}

std::uint32_t MaskChannel::encode(std::uint8_t value) const {
    if (width_ == 0) {
        return 0;
    }
    const std::uint64_t maximum = (std::uint64_t{1} << width_) - 1;
    // Adding 127 rounds to nearest: 132 at width 5 returns to 16.
    const std::uint64_t scaled = (value * maximum + 127) / 255;
    if (contiguous_) {
        return static_cast<std::uint32_t>(scaled << shift_) & mask_;
    }
    std::uint32_t pixel = 0;
    unsigned in = 0;
    for (std::uint32_t rest = mask_; rest != 0; rest &= rest - 1, ++in) {
        if (((scaled >> in) & 1U) != 0) {
            pixel |= rest & (0U - rest);
        }
    }
    return pixel;
}
