/*
 * Keeps a picture as rows of pixel values in its own format and translates between those values
 * and colours. Pixels come into being by setting both sizes, which gives white display-format
 * rows, or through the two factories, which take rows already read. The channels and the
 * remembered conversions depend on the format, so a change of depth, masks or colour table has to
 * be followed by formatChanged. Drawing code stores values and then reports the area, which drops
 * the file copy, marks the shown words stale and notifies.
 */
#include "surface/bitmap.h"

#include "rtl/exceptions.h"
#include "surface/canvas.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

std::optional<std::size_t> dibRowStride(std::int32_t width, std::uint16_t bitsPerPixel) {
    if (width < 0) {
        return std::nullopt;
    }
    // 64-bit arithmetic keeps the product from wrapping. Width 5 at 24 bits: 120 + 31 = 151, 151 /
    // 32 = 4, times 4 = 16 bytes, of which 15 are pixels and 1 is padding.
    const std::uint64_t bits = static_cast<std::uint64_t>(width) * bitsPerPixel + 31U;
    const std::uint64_t stride = bits / 32U * 4U;
    if (stride > std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(stride);
}

std::optional<std::size_t> dibImageBytes(std::int32_t width, std::int32_t height,
                                         std::uint16_t bitsPerPixel) {
    const auto stride = dibRowStride(width, bitsPerPixel);
    if (!stride) {
        return std::nullopt;
    }
    // Widened before negating, because -2^31 has no positive counterpart in 32 bits.
    const auto rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : std::int64_t{height});
    // Dividing the limit tests the product without computing it; zero rows must skip the division.
    if (rows != 0 && *stride > std::numeric_limits<std::size_t>::max() / rows) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(*stride * rows);
}

namespace {

[[noreturn]] void outOfResources() { throw EOutOfResources(std::string(rtl::kOutOfResourcesMessage)); }

[[noreturn]] void notABitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

bool validLayout(const DibInfo &info) {
    switch (info.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
        if (info.compression != BI_RGB) {
            return false;
        }
        break;
    case 16:
    case 32:
        if (info.compression != BI_RGB && info.compression != BI_BITFIELDS) {
            return false;
        }
        break;
    default:
        return false;
    }
    // The smallest height is refused because Height() negates the stored value in 32 bits.
    return info.Width >= 0 && info.Height != std::numeric_limits<std::int32_t>::min();
}

// Fits the pixel data to exactly `bytes`, reading missing bytes as 0.
void fitBits(PixelBuffer &bits, const std::optional<std::size_t> &bytes) {
    // A size that cannot be expressed is reported just like memory that cannot be had.
    if (!bytes) {
        outOfResources();
    }
    try {
        bits.resize(*bytes);
    } catch (const std::bad_alloc &) {
        outOfResources();
    }
}

} // namespace

// Sets the channels for the default 32-bit layout; fromDisplayPixels relies on this and does not
// set them again.
TBitmap::TBitmap() { formatChanged(); }
TBitmap::~TBitmap() = default;

void TBitmap::SetWidth(std::int32_t width) {
    // Clamped before the comparison, so a negative width on a bitmap of width 0 changes nothing.
    // An unchanged width keeps the picture; a different one discards it.
    width = std::max(width, 0);
    if (width == info_.Width) {
        return;
    }
    info_.Width = width;
    createDisplayPixels();
}

void TBitmap::SetHeight(std::int32_t height) {
    height = std::max(height, 0);
    if (height == info_.Height) {
        return;
    }
    info_.Height = height;
    createDisplayPixels();
}

// Replaces the picture by a white one of the current size. The size is saved first because info_
// is reset, and Height() turns a top-down height positive. On an empty bitmap, SetWidth(800)
// allocates nothing; SetHeight(600) then allocates 3200 * 600 = 1,920,000 bytes.
void TBitmap::createDisplayPixels() {
    const std::int32_t width = info_.Width;
    const std::int32_t height = Height();
    bits_.clear();
    rowStride_ = 0;
    colourTable_.clear();
    fileCopy_.reset();
    deviceDependent_ = true;
    os2_ = false;
    info_ = DibInfo{};
    info_.Width = width;
    info_.Height = height;
    // Runs before the early return, so even a bitmap without pixels converts colours in the
    // display's format.
    formatChanged();
    if (width == 0 || height == 0) {
        return;
    }
    const auto bytes = dibImageBytes(width, height, kDisplayBitsPerPixel);
    if (!bytes || *bytes > kMaxPixelBytes) {
        // With the height 0 the bitmap counts as empty, which matches its missing pixels.
        info_.Height = 0;
        outOfResources();
    }
    PixelBuffer white;
    try {
        white.resize(*bytes);
    } catch (const std::bad_alloc &) {
        info_.Height = 0;
        outOfResources();
    }
    constexpr std::array<std::uint8_t, 4> kWhite{0xFF, 0xFF, 0xFF, 0x00};
    // The size is a multiple of 4, as every row is, so the last copy ends exactly at the buffer's
    // end.
    for (std::size_t i = 0; i < white.size(); i += kWhite.size()) {
        std::memcpy(white.data() + i, kWhite.data(), kWhite.size());
    }
    bits_ = std::move(white);
    rowStride_ = *dibRowStride(width, kDisplayBitsPerPixel);
}

// Picks the masks for the current layout, then forgets the answers worked out for the old one.
// Clearing shown_ makes shownRows() return null until the display words are built again.
void TBitmap::formatChanged() {
    std::array<std::uint32_t, 3> masks{0x00FF0000, 0x0000FF00, 0x000000FF};
    if (info_.compression == BI_BITFIELDS) {
        masks = info_.masks;
    } else if (info_.bitsPerPixel == 16) {
        masks = {0x7C00, 0x03E0, 0x001F};
    }
    for (std::size_t i = 0; i < masks.size(); ++i) {
        channels_[i] = MaskChannel(masks[i]);
    }
    lastPixelValue_.reset();
    lastShownWord_.reset();
    shown_ = Shown{};
}

TCanvas &TBitmap::Canvas() {
    if (!canvas_) {
        canvas_ = std::make_unique<TCanvas>(*this);
    }
    return *canvas_;
}

std::unique_ptr<TBitmap> TBitmap::fromDib(const DibInfo &info, std::vector<RgbQuad> colourTable,
                                          PixelBuffer bits, bool os2) {
    if (!validLayout(info)) {
        notABitmap();
    }
    // The layout check must come first: it rules out a negative width. Once this call returns, the
    // row size is known to exist, so the stride below is dereferenced without a test.
    fitBits(bits, dibImageBytes(info.Width, info.Height, info.bitsPerPixel));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->info_ = info;
    bitmap->deviceDependent_ = false;
    bitmap->os2_ = os2;
    bitmap->colourTable_ = std::move(colourTable);
    bitmap->bits_ = std::move(bits);
    bitmap->rowStride_ = *dibRowStride(info.Width, info.bitsPerPixel);
    // Has to follow the assignment of info_, from which it reads depth and masks.
    bitmap->formatChanged();
    return bitmap;
}

std::unique_ptr<TBitmap> TBitmap::fromDisplayPixels(std::int32_t width, std::int32_t height, PixelBuffer bits,
                                                    std::optional<std::vector<std::uint8_t>> fileCopy) {
    if (width < 0 || height < 0) {
        notABitmap();
    }
    fitBits(bits, dibImageBytes(width, height, kDisplayBitsPerPixel));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->info_.Width = width;
    bitmap->info_.Height = height;
    bitmap->bits_ = std::move(bits);
    bitmap->rowStride_ = *dibRowStride(width, kDisplayBitsPerPixel);
    bitmap->fileCopy_ = std::move(fileCopy);
    return bitmap;
}

// Reached when pixelValueFor has no remembered answer; the colour arrives with its top byte
// cleared, and that form is the key stored at the end.
std::uint32_t TBitmap::newPixelValueFor(TColor colour) const {
    const std::uint8_t r = GetRValue(colour);
    const std::uint8_t g = GetGValue(colour);
    const std::uint8_t b = GetBValue(colour);
    std::uint32_t value = 0;
    switch (info_.bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
        // An index past 2^bits would not fit in a pixel: of 20 entries at 4 bits, 16 are searched.
        const std::size_t usable =
            std::min<std::size_t>(colourTable_.size(), std::size_t{1} << info_.bitsPerPixel);
        for (std::size_t i = 0; i < usable; ++i) {
            const RgbQuad &entry = colourTable_[i];
            const int dr = entry.red - r;
            const int dg = entry.green - g;
            const int db = entry.blue - b;
            const auto distance = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
            // The strict comparison keeps the first of equal entries. With black and white in the
            // table, (200, 200, 200) is 120000 from black and 9075 from white, so white's index
            // wins.
            if (distance < bestDistance) {
                bestDistance = distance;
                value = static_cast<std::uint32_t>(i);
            }
        }
        break;
    }
    case 24:
        value = static_cast<std::uint32_t>(b) | (static_cast<std::uint32_t>(g) << 8U) |
                (static_cast<std::uint32_t>(r) << 16U);
        break;
    default:
        value = channels_[0].encode(r) | channels_[1].encode(g) | channels_[2].encode(b);
        if (info_.bitsPerPixel == 16) {
            // Masks are 32 bits wide, and bits above the lower 16 have no place in the pixel.
            value &= 0xFFFFU;
        }
        break;
    }
    lastPixelValue_ = {colour, value};
    return value;
}

// Writes the pixel only; the caller reports the change afterwards through Modified or
// modifiedShown.
void TBitmap::setPixelValue(std::int32_t x, std::int32_t y, std::uint32_t value) {
    std::uint8_t *row = scanLine(y);
    const auto ux = static_cast<std::size_t>(x);
    switch (info_.bitsPerPixel) {
    case 1: {
        // The leftmost pixel sits in the highest bit: x = 10 is bit 5 of byte 1. The other seven
        // pixels of the byte are kept.
        const auto bit = static_cast<unsigned>(7 - ux % 8);
        row[ux / 8] = static_cast<std::uint8_t>((row[ux / 8] & ~(1U << bit)) | ((value & 1U) << bit));
        break;
    }
    case 4: {
        // Even columns use the high half of the byte: x = 5 is the low half of byte 2.
        const unsigned shift = ux % 2 == 0 ? 4 : 0;
        row[ux / 2] = static_cast<std::uint8_t>((row[ux / 2] & ~(0xFU << shift)) | ((value & 0xFU) << shift));
        break;
    }
    case 8:
        row[ux] = static_cast<std::uint8_t>(value);
        break;
    case 16:
        // Bytes are stored lowest first by hand, so the layout does not depend on the processor's
        // byte order.
        row[ux * 2] = static_cast<std::uint8_t>(value);
        row[ux * 2 + 1] = static_cast<std::uint8_t>(value >> 8U);
        break;
    case 24:
        row[ux * 3] = static_cast<std::uint8_t>(value);
        row[ux * 3 + 1] = static_cast<std::uint8_t>(value >> 8U);
        row[ux * 3 + 2] = static_cast<std::uint8_t>(value >> 16U);
        break;
    default:
        row[ux * 4] = static_cast<std::uint8_t>(value);
        row[ux * 4 + 1] = static_cast<std::uint8_t>(value >> 8U);
        row[ux * 4 + 2] = static_cast<std::uint8_t>(value >> 16U);
        row[ux * 4 + 3] = static_cast<std::uint8_t>(value >> 24U);
        break;
    }
}

std::uint32_t TBitmap::pixelValue(std::int32_t x, std::int32_t y) const {
    return dibPixelValue(scanLine(y), static_cast<std::size_t>(x), info_.bitsPerPixel);
}

TColor TBitmap::colourOfValue(std::uint32_t value) const {
    switch (info_.bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        // Both limits are needed, as the table may be shorter or longer than the depth can index.
        if (value >= colourTable_.size() || value >= (1U << info_.bitsPerPixel)) {
            return clBlack;
        }
        const RgbQuad &entry = colourTable_[value];
        return RGB(entry.red, entry.green, entry.blue);
    }
    case 24:
        return RGB(static_cast<std::uint8_t>(value >> 16U), static_cast<std::uint8_t>(value >> 8U),
                   static_cast<std::uint8_t>(value));
    default:
        return RGB(channels_[0].decode(value), channels_[1].decode(value), channels_[2].decode(value));
    }
}

TColor TBitmap::pixel(std::int32_t x, std::int32_t y) const { return colourOfValue(pixelValue(x, y)); }

void TBitmap::Modified(const TRect &area) {
    // Marked stale before the notification, so a listener that draws at once finds the area
    // already recorded.
    shownChanged(area);
    modifiedShown(area);
}

void TBitmap::modifiedShown(const TRect &area) {
    // The copy holds the file as it was before this change and no longer matches the pixels.
    fileCopy_.reset();
    info_.coloursUsed = 0;
    info_.coloursImportant = 0;
    if (!area.isEmpty()) {
        notifyChange(area);
    }
}

void TBitmap::shownChanged(const TRect &area) const {
    // Clipped to the part the display keeps: with 100 x 50 shown, (90, 40, 120, 60) becomes (90,
    // 40, 100, 50). A bitmap not yet drawn keeps 0 x 0, so nothing is recorded.
    const TRect part{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, shown_.Width),
                     std::min(area.bottom, shown_.Height)};
    if (part.isEmpty()) {
        return;
    }
    // One rectangle stands for all pending changes, so it grows to take in the new part.
    shown_.stale = unionRect(shown_.stale, part);
}
