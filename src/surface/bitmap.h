#pragma once

// The bitmap: the drawing surface, and the picture of every BMP file read.
//
// Pixels are held as a device-independent bitmap would hold them: rows of
// rowStride() bytes (padded to 4), bottom-up when the height is positive and
// top-down when it is negative, in the bits per pixel, compression, masks and
// colour table of the file they came from. The display's own format, used for
// a created surface and for a run-length-encoded file once read, is 32 bits
// per pixel, bytes blue, green, red, 0, bottom-up rows.
//
// How pixel values read as colours:
// - 1, 4, 8 bits: an index into the colour table; of the table only the first
//   2^bits entries count, and an index beyond the table shows black.
// - 16 and 32 bits: three channels, each made of the bits of its mask (in
//   order from the lowest, so a mask need not be one run of bits), scaled from
//   the mask's width to 8 bits with rounding (MaskChannel, the rule of every
//   device-independent bitmap). Without bit fields the masks are
//   5-5-5 at 16 bits and 8-8-8 at 32. A mask of 0 gives a channel of 0.
// - 24 bits: bytes blue, green, red.

#include "surface/dib/dib_format.h"
#include "surface/dib/dib_pixels.h"
#include "surface/graphic.h"
#include "surface/pixel_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TCanvas;

// The header record of a bitmap.
struct DibInfo {
    std::int32_t Width = 0;
    std::int32_t Height = 0;            // > 0: bottom-up rows; < 0: top-down rows
    std::uint16_t bitsPerPixel = 32;    // 1, 4, 8, 16, 24 or 32
    std::uint32_t compression = BI_RGB; // BI_RGB, or BI_BITFIELDS at 16 and 32
    std::uint32_t imageSize = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue; used at BI_BITFIELDS
};

inline constexpr std::uint16_t kDisplayBitsPerPixel = 32;

// The most pixel memory that a created bitmap may take. The drawing surface
// needs 1.6 MB; asking for more than this is refused before any memory is
// touched, as the system refuses a screen bitmap beyond its limits.
inline constexpr std::size_t kMaxPixelBytes = 0x7FFFFFFF;

// Bytes of one row: ((width * bits per pixel + 31) div 32) * 4, or nothing
// when the width is negative or that does not fit in size_t.
[[nodiscard]] std::optional<std::size_t> dibRowStride(std::int32_t width, std::uint16_t bitsPerPixel);
// Bytes of all rows (the row size times the magnitude of the height), or
// nothing when that does not fit in size_t.
[[nodiscard]] std::optional<std::size_t> dibImageBytes(std::int32_t width, std::int32_t height,
                                                       std::uint16_t bitsPerPixel);

class TBitmap final : public TGraphic {
public:
    TBitmap(); // an empty bitmap, 0 x 0, no pixels
    ~TBitmap() override;

    [[nodiscard]] std::int32_t Width() const override { return info_.Width; }
    // The number of rows. -2^31 is never held: fromDib refuses it and
    // SetHeight stores no negative.
    [[nodiscard]] std::int32_t Height() const override {
        return info_.Height < 0 ? -info_.Height : info_.Height;
    }
    [[nodiscard]] bool empty() const { return Width() == 0 || Height() == 0; }
    [[nodiscard]] bool hasPixels() const { return !bits_.empty(); }

    // Setting both sizes non-zero brings the pixels into being in the
    // display's format, all white; nothing is copied from earlier pixels. A
    // negative size counts as 0. Fails with EOutOfResources "Out of system
    // resources" when the memory cannot be had (or exceeds kMaxPixelBytes);
    // the bitmap is then left without pixels, with the height 0.
    void SetWidth(std::int32_t width);
    void SetHeight(std::int32_t height);

    // The bitmap's canvas, created on first use; lives as long as the bitmap.
    TCanvas &Canvas();

    void Draw(QPainter &painter, const TRect &dest) const override;
    [[nodiscard]] TRect drawnArea() const override { return {0, 0, Width(), Height()}; }

    // A bitmap read from a file that keeps the file's own layout. `bits` holds
    // the rows in the order of info.Height's sign; bytes missing at its end
    // read as 0 and bytes beyond rowStride() * Height() are dropped. Fails with
    // EInvalidGraphic "Bitmap image is not valid" when info is not a layout a
    // bitmap can hold (bits per pixel, compression, negative width, the height
    // -2^31) and with EOutOfResources when the missing bytes cannot be had.
    [[nodiscard]] static std::unique_ptr<TBitmap>
    fromDib(const DibInfo &info, std::vector<RgbQuad> colourTable, PixelBuffer bits, bool os2);
    // A bitmap in the display's format (bottom-up BGR0 rows), optionally
    // retaining the copy of the run-length-encoded file it was decoded from.
    // `bits` is fitted to the size as in fromDib; fails like fromDib, and with
    // EInvalidGraphic for a negative size.
    [[nodiscard]] static std::unique_ptr<TBitmap>
    fromDisplayPixels(std::int32_t width, std::int32_t height, PixelBuffer bits,
                      std::optional<std::vector<std::uint8_t>> fileCopy);

    [[nodiscard]] const DibInfo &info() const { return info_; }
    // The resolution of the file a display-format picture was decoded from,
    // written when it is saved after a change.
    void setPelsPerMeter(std::int32_t x, std::int32_t y) {
        info_.xPelsPerMeter = x;
        info_.yPelsPerMeter = y;
    }
    [[nodiscard]] bool deviceDependent() const { return deviceDependent_; }
    [[nodiscard]] bool os2() const { return os2_; }
    [[nodiscard]] const std::vector<RgbQuad> &colourTable() const { return colourTable_; }
    [[nodiscard]] const PixelBuffer &bits() const { return bits_; }
    [[nodiscard]] const std::optional<std::vector<std::uint8_t>> &fileCopy() const { return fileCopy_; }
    [[nodiscard]] std::size_t rowStride() const { return rowStride_; }

    // Row y counted from the top of the picture, whatever the row order;
    // 0 <= y < Height() on a bitmap with pixels.
    [[nodiscard]] std::uint8_t *scanLine(std::int32_t y) { return bits_.data() + rowOffset(y); }
    [[nodiscard]] const std::uint8_t *scanLine(std::int32_t y) const { return bits_.data() + rowOffset(y); }

    // The pixel value that stands for `colour` in this bitmap's format: the
    // nearest colour-table entry at 8 bits per pixel or fewer (the first of
    // equally near ones; 0 without a table), the colour at the masks'
    // precision at 16 and 32, blue-green-red at 24. The last answer is kept,
    // so asking again for the same colour costs nothing.
    [[nodiscard]] std::uint32_t pixelValueFor(TColor colour) const {
        colour &= 0x00FFFFFFU;
        if (lastPixelValue_ && lastPixelValue_->first == colour) {
            return lastPixelValue_->second;
        }
        return newPixelValueFor(colour);
    }
    // Stores a pixel value; (x, y) must lie inside the bitmap.
    void setPixelValue(std::int32_t x, std::int32_t y, std::uint32_t value);
    [[nodiscard]] std::uint32_t pixelValue(std::int32_t x, std::int32_t y) const;
    // The colour of a pixel as the display shows it; (x, y) inside the bitmap.
    [[nodiscard]] TColor pixel(std::int32_t x, std::int32_t y) const;
    // The colour that a pixel value shows as in this bitmap's format.
    [[nodiscard]] TColor colourOfValue(std::uint32_t value) const;
    // The red, green and blue channels of a pixel value at 16 and 32 bits.
    [[nodiscard]] const std::array<MaskChannel, 3> &maskChannels() const { return channels_; }

    // Every drawing operation ends with Modified, also one whose pixels all
    // fell outside the bitmap: the file copy goes, colours used and important
    // become 0, and the area painted, when there is one, is reported.
    void Modified(const TRect &area);

    // The display keeps the bitmap as the screen shows it (Draw): top-down
    // rows of one 0xFFRRGGBB word per pixel, of the top-left part drawn so
    // far. A change reported by Modified brings the part it touched up to date
    // at the next Draw; an operation that writes the shown words itself
    // reports with modifiedShown and costs the display nothing.
    //
    // The shown words when they are kept for the whole bitmap, else null; row
    // y starts Width() words after row y - 1.
    [[nodiscard]] std::uint32_t *shownRows() {
        return shown_.Width == Width() && shown_.Height == Height() ? shown_.words.get() : nullptr;
    }
    // The word that shows a pixel value. The last answer is kept, as for
    // pixelValueFor.
    [[nodiscard]] std::uint32_t shownWord(std::uint32_t value) const {
        if (lastShownWord_ && lastShownWord_->first == value) {
            return lastShownWord_->second;
        }
        const TColor c = colourOfValue(value);
        const std::uint32_t word = 0xFF000000U | (std::uint32_t{GetRValue(c)} << 16U) |
                                   (std::uint32_t{GetGValue(c)} << 8U) | GetBValue(c);
        lastShownWord_ = {value, word};
        return word;
    }
    // Modified, for an operation that wrote the area's shown words as well.
    void modifiedShown(const TRect &area);

private:
    [[nodiscard]] std::size_t rowOffset(std::int32_t y) const {
        const auto row =
            info_.Height > 0 ? static_cast<std::size_t>(info_.Height - 1 - y) : static_cast<std::size_t>(y);
        return row * rowStride_;
    }
    [[nodiscard]] std::uint32_t newPixelValueFor(TColor colour) const;
    void createDisplayPixels();
    void formatChanged();
    void shownChanged(const TRect &area) const;
    void updateShown(std::int32_t width, std::int32_t height) const;

    // What the display keeps (see shownRows); Stale is the part of it that
    // changes have made out of date.
    struct Shown {
        std::int32_t Width = 0;
        std::int32_t Height = 0;
        std::unique_ptr<std::uint32_t[]> words;
        TRect stale;
    };

    DibInfo info_{};
    bool deviceDependent_ = true;
    bool os2_ = false;
    std::vector<RgbQuad> colourTable_;
    PixelBuffer bits_;
    std::size_t rowStride_ = 0;
    std::optional<std::vector<std::uint8_t>> fileCopy_;
    std::unique_ptr<TCanvas> canvas_;
    std::array<MaskChannel, 3> channels_; // red, green, blue at 16 and 32 bits
    mutable std::optional<std::pair<TColor, std::uint32_t>> lastPixelValue_;
    mutable std::optional<std::pair<std::uint32_t, std::uint32_t>> lastShownWord_;
    mutable Shown shown_;
};
