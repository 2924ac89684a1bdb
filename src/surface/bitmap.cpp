#include "surface/bitmap.h"

#include "rtl/exceptions.h"
#include "surface/canvas.h"

#include <bit>
#include <limits>
#include <new>
#include <string>
#include <utility>

std::optional<std::size_t> DibRowStride(std::int32_t width, std::uint16_t bitsPerPixel) {
    if (width < 0) {
        return std::nullopt;
    }
    const std::uint64_t bits = static_cast<std::uint64_t>(width) * bitsPerPixel + 31U;
    const std::uint64_t stride = bits / 32U * 4U;
    if (stride > std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(stride);
}

namespace {

// One colour channel described by a mask: where it starts and how wide it is.
struct Channel {
    unsigned shift = 0;
    unsigned width = 0;
};

Channel ChannelOf(std::uint32_t mask) {
    if (mask == 0) {
        return {};
    }
    const auto shift = static_cast<unsigned>(std::countr_zero(mask));
    const auto width = static_cast<unsigned>(32 - std::countl_zero(mask)) - shift;
    return {shift, width};
}

std::uint32_t EncodeChannel(std::uint8_t value, Channel channel) {
    if (channel.width == 0) {
        return 0;
    }
    std::uint32_t encoded = 0;
    if (channel.width <= 8) {
        encoded = static_cast<std::uint32_t>(value) >> (8 - channel.width);
    } else {
        const std::uint64_t maximum = (std::uint64_t{1} << channel.width) - 1;
        encoded = static_cast<std::uint32_t>((value * maximum + 127) / 255);
    }
    return encoded << channel.shift;
}

std::uint8_t DecodeChannel(std::uint32_t pixel, Channel channel) {
    if (channel.width == 0) {
        return 0;
    }
    const std::uint64_t maximum = (std::uint64_t{1} << channel.width) - 1;
    const std::uint64_t value = (pixel >> channel.shift) & maximum;
    return static_cast<std::uint8_t>((value * 255 + maximum / 2) / maximum);
}

std::array<std::uint32_t, 3> EffectiveMasks(const DibInfo &info) {
    if (info.Compression == kBiBitfields) {
        return info.Masks;
    }
    if (info.BitsPerPixel == 16) {
        return {0x7C00, 0x03E0, 0x001F};
    }
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

} // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

std::int32_t TBitmap::Height() const {
    // -INT32_MIN is never held: the readers refuse such a height.
    return info_.Height < 0 ? -info_.Height : info_.Height;
}

void TBitmap::SetWidth(std::int32_t width) {
    if (width == info_.Width) {
        return;
    }
    info_.Width = width;
    CreateDisplayPixels();
}

void TBitmap::SetHeight(std::int32_t height) {
    if (height == info_.Height) {
        return;
    }
    info_.Height = height;
    CreateDisplayPixels();
}

void TBitmap::CreateDisplayPixels() {
    const DibInfo requested = info_;
    bits_.clear();
    rowStride_ = 0;
    colourTable_.clear();
    fileCopy_.reset();
    deviceDependent_ = true;
    os2_ = false;
    info_ = DibInfo{};
    info_.Width = requested.Width;
    info_.Height = requested.Height;
    if (requested.Width <= 0 || requested.Height <= 0) {
        return;
    }
    const auto stride = DibRowStride(requested.Width, kDisplayBitsPerPixel);
    const auto rows = static_cast<std::uint64_t>(requested.Height);
    if (!stride || *stride > std::numeric_limits<std::size_t>::max() / rows) {
        info_.Height = 0;
        throw EOutOfResources(std::string(rtl::kOutOfResourcesMessage));
    }
    try {
        std::vector<std::uint8_t> white(*stride * rows);
        for (std::size_t i = 0; i < white.size(); i += 4) {
            white[i] = 0xFF;
            white[i + 1] = 0xFF;
            white[i + 2] = 0xFF;
        }
        bits_ = std::move(white);
    } catch (const std::bad_alloc &) {
        info_.Height = 0;
        throw EOutOfResources(std::string(rtl::kOutOfResourcesMessage));
    }
    rowStride_ = *stride;
}

TCanvas &TBitmap::Canvas() {
    if (!canvas_) {
        canvas_ = std::make_unique<TCanvas>(*this);
    }
    return *canvas_;
}

std::unique_ptr<TBitmap> TBitmap::FromDib(const DibInfo &info, std::vector<RgbQuad> colourTable,
                                          std::vector<std::uint8_t> bits, bool os2) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->info_ = info;
    bitmap->deviceDependent_ = false;
    bitmap->os2_ = os2;
    bitmap->colourTable_ = std::move(colourTable);
    bitmap->bits_ = std::move(bits);
    bitmap->rowStride_ = DibRowStride(info.Width, info.BitsPerPixel).value_or(0);
    return bitmap;
}

std::unique_ptr<TBitmap> TBitmap::FromDisplayPixels(std::int32_t width, std::int32_t height,
                                                    std::vector<std::uint8_t> bits,
                                                    std::optional<std::vector<std::uint8_t>> fileCopy) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->info_.Width = width;
    bitmap->info_.Height = height;
    bitmap->bits_ = std::move(bits);
    bitmap->rowStride_ = DibRowStride(width, kDisplayBitsPerPixel).value_or(0);
    bitmap->fileCopy_ = std::move(fileCopy);
    return bitmap;
}

std::uint8_t *TBitmap::ScanLine(std::int32_t y) {
    return const_cast<std::uint8_t *>(std::as_const(*this).ScanLine(y));
}

const std::uint8_t *TBitmap::ScanLine(std::int32_t y) const {
    const auto row = info_.Height > 0 ? static_cast<std::size_t>(info_.Height - 1 - y)
                                      : static_cast<std::size_t>(y);
    return bits_.data() + row * rowStride_;
}

std::uint32_t TBitmap::PixelValueFor(TColor colour) const {
    const std::uint8_t r = GetRValue(colour);
    const std::uint8_t g = GetGValue(colour);
    const std::uint8_t b = GetBValue(colour);
    switch (info_.BitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        std::uint32_t best = 0;
        std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
        const std::size_t usable = std::min<std::size_t>(colourTable_.size(), std::size_t{1} << info_.BitsPerPixel);
        for (std::size_t i = 0; i < usable; ++i) {
            const RgbQuad &entry = colourTable_[i];
            const int dr = entry.Red - r;
            const int dg = entry.Green - g;
            const int db = entry.Blue - b;
            const auto distance = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<std::uint32_t>(i);
            }
        }
        return best;
    }
    case 24:
        return static_cast<std::uint32_t>(b) | (static_cast<std::uint32_t>(g) << 8) |
               (static_cast<std::uint32_t>(r) << 16);
    default: {
        const auto masks = EffectiveMasks(info_);
        return EncodeChannel(r, ChannelOf(masks[0])) | EncodeChannel(g, ChannelOf(masks[1])) |
               EncodeChannel(b, ChannelOf(masks[2]));
    }
    }
}

void TBitmap::SetPixelValue(std::int32_t x, std::int32_t y, std::uint32_t value) {
    std::uint8_t *row = ScanLine(y);
    const auto ux = static_cast<std::size_t>(x);
    switch (info_.BitsPerPixel) {
    case 1: {
        const auto bit = static_cast<unsigned>(7 - ux % 8);
        row[ux / 8] = static_cast<std::uint8_t>((row[ux / 8] & ~(1U << bit)) | ((value & 1U) << bit));
        break;
    }
    case 4: {
        const unsigned shift = ux % 2 == 0 ? 4 : 0;
        row[ux / 2] = static_cast<std::uint8_t>((row[ux / 2] & ~(0xFU << shift)) | ((value & 0xFU) << shift));
        break;
    }
    case 8:
        row[ux] = static_cast<std::uint8_t>(value);
        break;
    case 16:
        row[ux * 2] = static_cast<std::uint8_t>(value);
        row[ux * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
        break;
    case 24:
        row[ux * 3] = static_cast<std::uint8_t>(value);
        row[ux * 3 + 1] = static_cast<std::uint8_t>(value >> 8);
        row[ux * 3 + 2] = static_cast<std::uint8_t>(value >> 16);
        break;
    default:
        row[ux * 4] = static_cast<std::uint8_t>(value);
        row[ux * 4 + 1] = static_cast<std::uint8_t>(value >> 8);
        row[ux * 4 + 2] = static_cast<std::uint8_t>(value >> 16);
        row[ux * 4 + 3] = static_cast<std::uint8_t>(value >> 24);
        break;
    }
}

std::uint32_t TBitmap::PixelValue(std::int32_t x, std::int32_t y) const {
    const std::uint8_t *row = ScanLine(y);
    const auto ux = static_cast<std::size_t>(x);
    switch (info_.BitsPerPixel) {
    case 1:
        return (row[ux / 8] >> (7 - ux % 8)) & 1U;
    case 4:
        return ux % 2 == 0 ? row[ux / 2] >> 4 : row[ux / 2] & 0xFU;
    case 8:
        return row[ux];
    case 16:
        return static_cast<std::uint32_t>(row[ux * 2]) | (static_cast<std::uint32_t>(row[ux * 2 + 1]) << 8);
    case 24:
        return static_cast<std::uint32_t>(row[ux * 3]) | (static_cast<std::uint32_t>(row[ux * 3 + 1]) << 8) |
               (static_cast<std::uint32_t>(row[ux * 3 + 2]) << 16);
    default:
        return static_cast<std::uint32_t>(row[ux * 4]) | (static_cast<std::uint32_t>(row[ux * 4 + 1]) << 8) |
               (static_cast<std::uint32_t>(row[ux * 4 + 2]) << 16) |
               (static_cast<std::uint32_t>(row[ux * 4 + 3]) << 24);
    }
}

TColor TBitmap::Pixel(std::int32_t x, std::int32_t y) const {
    const std::uint32_t value = PixelValue(x, y);
    switch (info_.BitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        if (value >= colourTable_.size()) {
            return clBlack;
        }
        const RgbQuad &entry = colourTable_[value];
        return RGB(entry.Red, entry.Green, entry.Blue);
    }
    case 24:
        return RGB(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                   static_cast<std::uint8_t>(value));
    default: {
        const auto masks = EffectiveMasks(info_);
        return RGB(DecodeChannel(value, ChannelOf(masks[0])), DecodeChannel(value, ChannelOf(masks[1])),
                   DecodeChannel(value, ChannelOf(masks[2])));
    }
    }
}

void TBitmap::Modified(const TRect &area) {
    fileCopy_.reset();
    info_.ColoursUsed = 0;
    info_.ColoursImportant = 0;
    NotifyChange(area);
}
