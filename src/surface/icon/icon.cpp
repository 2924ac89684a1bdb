#include "surface/icon/icon.h"

#include "rtl/exceptions.h"
#include "surface/icon/icon_default.h"
#include "surface/icon/icon_dib.h"
#include "surface/icon/icon_directory.h"
#include "surface/icon/icon_format.h"
#include "surface/icon/icon_png.h"

#include <QImage>
#include <QPainter>

#include <cstring>
#include <optional>
#include <span>
#include <utility>

// What the icon shows: its size, and the pixels when there are any.
struct TIcon::Shown {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    QImage Image; // premultiplied ARGB; null when nothing is drawn
};

namespace {

QImage fromIconPixels(const IconPixels &pixels) {
    QImage image(pixels.Width, pixels.Height, QImage::Format_ARGB32);
    if (image.isNull()) {
        return {};
    }
    const auto rowBytes = static_cast<std::size_t>(pixels.Width) * sizeof(std::uint32_t);
    for (std::int32_t y = 0; y < pixels.Height; ++y) {
        std::memcpy(image.scanLine(y), pixels.Argb.data() + static_cast<std::size_t>(y) * pixels.Width,
                    rowBytes);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

std::unique_ptr<TIcon> TIcon::LoadFromBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.size() < kIconDirSize) {
        throw EReadError();
    }
    if (IconFileType(bytes) > kIdTypeIcon) {
        throw EInvalidGraphic("Icon image is not valid");
    }
    std::unique_ptr<TIcon> icon(new TIcon);
    icon->bytes_ = std::move(bytes);
    return icon;
}

TIcon::~TIcon() = default;

const TIcon::Shown &TIcon::shown() const {
    if (shown_) {
        return *shown_;
    }
    auto result = std::make_unique<Shown>();
    const std::span<const std::uint8_t> file(bytes_);
    if (IconFileType(file) == kIdTypeDefault) {
        result->Image = DefaultApplicationIcon();
        result->Width = result->Image.width();
        result->Height = result->Image.height();
    } else {
        const std::vector<IconDirEntry> entries = ReadIconDirectory(file);
        if (const std::optional<std::size_t> chosen = ChooseIconImage(file, entries)) {
            const IconDirEntry &entry = entries[*chosen];
            const std::span<const std::uint8_t> image = IconImageBytes(file, entry);
            if (IsPngCoded(image)) {
                result->Image = DecodeIconPng(image);
            } else {
                // An image that cannot be decoded shows nothing: drawing
                // never fails.
                try {
                    result->Image = fromIconPixels(DecodeIconDib(image));
                } catch (const Exception &) {
                    result->Image = QImage();
                }
            }
            result->Width = result->Image.isNull() ? entry.Width : result->Image.width();
            result->Height = result->Image.isNull() ? entry.Height : result->Image.height();
        }
    }
    shown_ = std::move(result);
    return *shown_;
}

std::int32_t TIcon::Width() const { return shown().Width; }
std::int32_t TIcon::Height() const { return shown().Height; }

void TIcon::Draw(QPainter &painter, const TRect &dest) const {
    const Shown &s = shown();
    if (!s.Image.isNull()) {
        painter.drawImage(QPoint(dest.Left, dest.Top), s.Image);
    }
}
