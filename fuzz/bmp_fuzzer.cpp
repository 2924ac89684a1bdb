// Reads a BMP file and draws it as the program does: at its own size into the
// drawing area, and scaled to fit into the preview pane's box. Whatever reads
// must save and read back to the same picture, before and after a change
// (which drops a run-length file's copy and the colour counts).

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/bmp/bmp_reader.h"
#include "surface/bmp/bmp_writer.h"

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

// The memory the machine is taken to have for a picture's pixels, in place of
// what the system reports: scripts/fuzz gives the process room for this and a
// little more (-malloc_limit_mb, -rss_limit_mb), so that whatever the reader
// or a drawing takes beyond the pixels is caught. Pixels that the file does
// not supply cost neither memory nor time.
constexpr BmpReadLimits kLimits{.memoryLimit = std::uint64_t{512} << 20U};

// The save and read back costs twice the picture again; it is checked for
// pictures up to this size.
constexpr std::size_t kRoundTripPixels = std::size_t{16} << 20U;

// The preview pane's box for a picture.
constexpr int kPreviewWidth = 150;
constexpr int kPreviewHeight = 106;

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
    const bool bitFields = a.Info().Compression == BI_BITFIELDS;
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
    if (!bitmap->Empty()) {
        // As the preview pane does: scaled to fit its box, proportions kept.
        const QSize fitted = QSize(bitmap->Width(), bitmap->Height())
                                 .scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio);
        if (!fitted.isEmpty()) {
            QImage preview(fitted, QImage::Format_ARGB32_Premultiplied);
            preview.fill(Qt::transparent);
            QPainter painter(&preview);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.scale(static_cast<double>(fitted.width()) / bitmap->Width(),
                          static_cast<double>(fitted.height()) / bitmap->Height());
            bitmap->Draw(painter, {0, 0, bitmap->Width(), bitmap->Height()});
        }
    }
    if (bitmap->Bits().size() > kRoundTripPixels) {
        return 0;
    }
    RequireRoundTrip(*bitmap);
    if (!bitmap->Empty()) {
        bitmap->SetPixelValue(0, 0, bitmap->PixelValueFor(RGB(0x12, 0x34, 0x56)));
        bitmap->Modified({0, 0, 1, 1});
        RequireRoundTrip(*bitmap);
    }
    return 0;
}
