// Reads a BMP file and draws it as the drawing area would; whatever reads
// must save and read back to the same picture, before and after a change
// (which drops a run-length file's copy and the colour counts).

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/bmp_reader.h"
#include "surface/bmp_writer.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

// Pictures up to 32 MiB: enough for every layout, small enough to keep each
// input well under a second.
constexpr BmpReadLimits kLimits{.memoryLimit = std::uint64_t{32} << 20};

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The masks a saved file holds: the bitmap's, or the writer's own in place
// of a zero red mask, with which the saved file shows other colours.
std::array<std::uint32_t, 3> WrittenMasks(const DibInfo &info) {
    if (info.Masks[0] != 0) {
        return info.Masks;
    }
    if (info.BitsPerPixel == 16) {
        return {0xF800, 0x07E0, 0x001F};
    }
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

void RequireSamePicture(const TBitmap &a, const TBitmap &b) {
    Require(a.Width() == b.Width());
    Require(a.Info().Height == b.Info().Height);
    Require(a.Info().BitsPerPixel == b.Info().BitsPerPixel);
    Require(a.Info().Compression == b.Info().Compression);
    const bool bitFields = a.Info().Compression == kBiBitfields;
    Require(!bitFields || b.Info().Masks == WrittenMasks(a.Info()));
    Require(a.Os2() == b.Os2());
    Require(a.ColourTable() == b.ColourTable());
    Require(a.Bits() == b.Bits());
    if (!a.Empty() && (!bitFields || a.Info().Masks == b.Info().Masks)) {
        Require(a.Pixel(0, 0) == b.Pixel(0, 0));
        Require(a.Pixel(a.Width() - 1, a.Height() - 1) == b.Pixel(b.Width() - 1, b.Height() - 1));
    }
}

void RequireRoundTrip(const TBitmap &bitmap) {
    const auto again = ReadBmp(EncodeBmp(bitmap), kLimits);
    if (bitmap.FileCopy()) {
        Require(again->FileCopy() == bitmap.FileCopy());
        Require(again->Bits() == bitmap.Bits());
        return;
    }
    RequireSamePicture(bitmap, *again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::unique_ptr<TBitmap> bitmap;
    try {
        bitmap = ReadBmp(std::span(data, size), kLimits);
    } catch (const EReadError &) {
        return 0;
    } catch (const EInvalidGraphic &) {
        return 0;
    } catch (const EOSError &e) {
        Require(e.ErrorCode() == ENOMEM);
        return 0;
    }
    {
        // Only the part inside the drawing area is converted for the screen.
        QImage area(705, 585, QImage::Format_RGB32);
        QPainter painter(&area);
        painter.setClipRect(0, 0, 705, 585);
        bitmap->Draw(painter, {0, 0, bitmap->Width(), bitmap->Height()});
    }
    RequireRoundTrip(*bitmap);
    if (!bitmap->Empty()) {
        bitmap->SetPixelValue(0, 0, bitmap->PixelValueFor(RGB(0x12, 0x34, 0x56)));
        bitmap->Modified({0, 0, 1, 1});
        RequireRoundTrip(*bitmap);
    }
    return 0;
}
