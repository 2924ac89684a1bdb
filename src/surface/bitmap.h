#pragma once

// The bitmap: the drawing surface, and the picture of every BMP file read.
//
// Pixels are held as a device-independent bitmap would hold them: rows of
// RowStride() bytes (padded to 4), bottom-up when the height is positive and
// top-down when it is negative, in the bits per pixel, compression, masks and
// colour table of the file they came from. The display's own format, used for
// a created surface and for a run-length-encoded file once read, is 32 bits
// per pixel, bytes blue, green, red, 0, bottom-up rows.

#include "surface/graphic.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class TCanvas;

struct RgbQuad {
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    std::uint8_t Reserved = 0;
    friend bool operator==(const RgbQuad &, const RgbQuad &) = default;
};

inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitfields = 3;

// The header record of a bitmap.
struct DibInfo {
    std::int32_t Width = 0;
    std::int32_t Height = 0;          // > 0: bottom-up rows; < 0: top-down rows
    std::uint16_t BitsPerPixel = 32;  // 1, 4, 8, 16, 24 or 32
    std::uint32_t Compression = kBiRgb;  // kBiRgb or kBiBitfields
    std::uint32_t ImageSize = 0;
    std::int32_t XPelsPerMeter = 0;
    std::int32_t YPelsPerMeter = 0;
    std::uint32_t ColoursUsed = 0;
    std::uint32_t ColoursImportant = 0;
    std::array<std::uint32_t, 3> Masks{};  // red, green, blue; used at kBiBitfields
};

inline constexpr std::uint16_t kDisplayBitsPerPixel = 32;

// Bytes of one row: ((width * bits per pixel + 31) div 32) * 4, or nothing
// when that does not fit in size_t.
[[nodiscard]] std::optional<std::size_t> DibRowStride(std::int32_t width, std::uint16_t bitsPerPixel);

class TBitmap final : public TGraphic {
public:
    TBitmap();  // an empty bitmap, 0 x 0, no pixels
    ~TBitmap() override;

    [[nodiscard]] std::int32_t Width() const override { return info_.Width; }
    [[nodiscard]] std::int32_t Height() const override;  // number of rows
    [[nodiscard]] bool Empty() const { return Width() == 0 || Height() == 0; }

    // Setting both sizes non-zero on an empty bitmap brings the pixels into
    // being in the display's format, all white. Fails with EOutOfResources
    // when the memory cannot be had; the bitmap then stays without pixels.
    void SetWidth(std::int32_t width);
    void SetHeight(std::int32_t height);

    // The bitmap's canvas, created on first use; lives as long as the bitmap.
    TCanvas &Canvas();

    void Draw(QPainter &painter, const TRect &dest) const override;

    // A bitmap read from a file that keeps the file's own layout. `bits` holds
    // RowStride() * Height() bytes, rows in the order of info.Height's sign.
    [[nodiscard]] static std::unique_ptr<TBitmap> FromDib(const DibInfo &info,
                                                          std::vector<RgbQuad> colourTable,
                                                          std::vector<std::uint8_t> bits, bool os2);
    // A bitmap in the display's format (bottom-up BGR0 rows), optionally
    // retaining the copy of the run-length-encoded file it was decoded from.
    [[nodiscard]] static std::unique_ptr<TBitmap> FromDisplayPixels(
        std::int32_t width, std::int32_t height, std::vector<std::uint8_t> bits,
        std::optional<std::vector<std::uint8_t>> fileCopy);

    [[nodiscard]] const DibInfo &Info() const { return info_; }
    [[nodiscard]] bool DeviceDependent() const { return deviceDependent_; }
    [[nodiscard]] bool Os2() const { return os2_; }
    [[nodiscard]] const std::vector<RgbQuad> &ColourTable() const { return colourTable_; }
    [[nodiscard]] const std::vector<std::uint8_t> &Bits() const { return bits_; }
    [[nodiscard]] const std::optional<std::vector<std::uint8_t>> &FileCopy() const { return fileCopy_; }
    [[nodiscard]] std::size_t RowStride() const { return rowStride_; }

    // Row y counted from the top of the picture, whatever the row order.
    [[nodiscard]] std::uint8_t *ScanLine(std::int32_t y);
    [[nodiscard]] const std::uint8_t *ScanLine(std::int32_t y) const;

    // The pixel value that stands for `colour` in this bitmap's format: the
    // nearest colour-table entry at 8 bits per pixel or fewer, the colour at
    // the masks' precision at 16 and 32, blue-green-red at 24.
    [[nodiscard]] std::uint32_t PixelValueFor(TColor colour) const;
    // Stores a pixel value; (x, y) must lie inside the bitmap.
    void SetPixelValue(std::int32_t x, std::int32_t y, std::uint32_t value);
    [[nodiscard]] std::uint32_t PixelValue(std::int32_t x, std::int32_t y) const;
    // The colour of a pixel as the display shows it; (x, y) inside the bitmap.
    [[nodiscard]] TColor Pixel(std::int32_t x, std::int32_t y) const;

    // Every drawing change ends with Modified: the file copy goes, colours used
    // and important become 0, and the change is reported.
    void Modified(const TRect &area);

private:
    void CreateDisplayPixels();

    DibInfo info_{};
    bool deviceDependent_ = true;
    bool os2_ = false;
    std::vector<RgbQuad> colourTable_;
    std::vector<std::uint8_t> bits_;
    std::size_t rowStride_ = 0;
    std::optional<std::vector<std::uint8_t>> fileCopy_;
    std::unique_ptr<TCanvas> canvas_;
};
