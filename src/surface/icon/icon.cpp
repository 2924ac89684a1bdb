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
    QImage image; // premultiplied ARGB; null when nothing is drawn
};

namespace {

QImage fromIconPixels(const IconPixels &pixels) {
    QImage image(pixels.Width, pixels.Height, QImage::Format_ARGB32);
    if (image.isNull()) {
        return {};
    }
    const auto rowBytes = static_cast<std::size_t>(pixels.Width) * sizeof(std::uint32_t);
    for (std::int32_t y = 0; y < pixels.Height; ++y) {
        std::memcpy(image.scanLine(y), pixels.argb.data() + static_cast<std::size_t>(y) * pixels.Width,
                    rowBytes);
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

std::unique_ptr<TIcon> TIcon::loadFromBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.size() < kIconDirSize) {
        throw EReadError();
    }
    if (iconFileType(bytes) > kIdTypeIcon) {
        failInvalidIcon();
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
    if (iconFileType(file) == kIdTypeDefault) {
        result->image = defaultApplicationIcon();
        result->Width = result->image.width();
        result->Height = result->image.height();
    } else {
        const std::vector<IconDirEntry> entries = readIconDirectory(file);
        if (const std::optional<std::size_t> chosen = chooseIconImage(file, entries)) {
            const IconDirEntry &entry = entries[*chosen];
            const std::span<const std::uint8_t> image = iconImageBytes(file, entry);
            // An image that cannot be decoded shows nothing: drawing never
            // fails.
            try {
                result->image =
                    isPngCoded(image) ? decodeIconPng(image) : fromIconPixels(decodeIconDib(image));
            } catch (const Exception &) {
                result->image = QImage();
            }
            result->Width = result->image.isNull() ? entry.Width : result->image.width();
            result->Height = result->image.isNull() ? entry.Height : result->image.height();
        }
    }
    shown_ = std::move(result);
    return *shown_;
}

std::int32_t TIcon::Width() const { return shown().Width; }
std::int32_t TIcon::Height() const { return shown().Height; }

void TIcon::Draw(QPainter &painter, const TRect &dest) const {
    const Shown &s = shown();
    if (!s.image.isNull()) {
        painter.drawImage(QPoint(dest.left, dest.top), s.image);
    }
}
