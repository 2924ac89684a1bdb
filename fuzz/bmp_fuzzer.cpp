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

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The masks a saved file holds: the bitmap's, or the writer's own in place
// of a zero red mask, with which the saved file shows other colours.
std::array<std::uint32_t, 3> writtenMasks(const DibInfo &info) {
    if (info.masks[0] != 0) {
        return info.masks;
    }
    if (info.bitsPerPixel == 16) {
        return {0xF800, 0x07E0, 0x001F};
    }
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

void requireSamePicture(const TBitmap &a, const TBitmap &b) {
    require(a.Width() == b.Width());
    require(a.info().Height == b.info().Height);
    require(a.info().bitsPerPixel == b.info().bitsPerPixel);
    require(a.info().compression == b.info().compression);
    const bool bitFields = a.info().compression == BI_BITFIELDS;
    require(!bitFields || b.info().masks == writtenMasks(a.info()));
    require(a.os2() == b.os2());
    require(a.colourTable() == b.colourTable());
    require(a.bits() == b.bits());
    if (!a.empty() && (!bitFields || a.info().masks == b.info().masks)) {
        require(a.pixel(0, 0) == b.pixel(0, 0));
        require(a.pixel(a.Width() - 1, a.Height() - 1) == b.pixel(b.Width() - 1, b.Height() - 1));
    }
}

void requireRoundTrip(const TBitmap &bitmap) {
    const auto again = readBmp(encodeBmp(bitmap), kLimits);
    if (bitmap.fileCopy()) {
        require(again->fileCopy() == bitmap.fileCopy());
        require(again->bits() == bitmap.bits());
        return;
    }
    requireSamePicture(bitmap, *again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::unique_ptr<TBitmap> bitmap;
    try {
        bitmap = readBmp(std::span(data, size), kLimits);
    } catch (const EReadError &) {
        return 0;
    } catch (const EInvalidGraphic &) {
        return 0;
    } catch (const EOSError &e) {
        require(e.ErrorCode() == ENOMEM);
        return 0;
    }
    {
        // Only the part inside the drawing area is converted for the screen.
        QImage area(705, 585, QImage::Format_RGB32);
        QPainter painter(&area);
        painter.setClipRect(0, 0, 705, 585);
        bitmap->Draw(painter, {0, 0, bitmap->Width(), bitmap->Height()});
    }
    if (!bitmap->empty()) {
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
    if (bitmap->bits().size() > kRoundTripPixels) {
        return 0;
    }
    requireRoundTrip(*bitmap);
    if (!bitmap->empty()) {
        bitmap->setPixelValue(0, 0, bitmap->pixelValueFor(RGB(0x12, 0x34, 0x56)));
        bitmap->Modified({0, 0, 1, 1});
        requireRoundTrip(*bitmap);
    }
    return 0;
}
