// Reads an icon file and draws it as the program does: at its own size into
// the drawing area (twice: the second from the decoded cache), and scaled to
// fit into the preview's box.

#include "rtl/exceptions.h"
#include "surface/icon/icon.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kPreviewWidth = 150;
constexpr int kPreviewHeight = 106;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::unique_ptr<TIcon> icon;
    try {
        icon = TIcon::loadFromBytes(std::vector<std::uint8_t>(data, data + size));
    } catch (const Exception &) {
        return 0;
    }
    {
        // The drawing area's size: a larger icon is clipped as on screen.
        QImage canvas(705, 585, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        const TRect dest{0, 0, icon->Width(), icon->Height()};
        icon->Draw(painter, dest);
        icon->Draw(painter, dest);
    }
    const QSize fitted =
        QSize(icon->Width(), icon->Height()).scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio);
    if (!fitted.isEmpty()) {
        QImage preview(fitted, QImage::Format_ARGB32_Premultiplied);
        preview.fill(Qt::transparent);
        QPainter painter(&preview);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(static_cast<double>(fitted.width()) / icon->Width(),
                      static_cast<double>(fitted.height()) / icon->Height());
        icon->Draw(painter, {0, 0, icon->Width(), icon->Height()});
    }
    return 0;
}
