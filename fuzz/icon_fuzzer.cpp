// Reads an icon file and draws it, as the drawing area would.

#include "rtl/exceptions.h"
#include "surface/icon.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::unique_ptr<TIcon> icon;
    try {
        icon = TIcon::LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
    } catch (const Exception &) {
        return 0;
    }
    // The drawing area's size: a larger icon is clipped as on screen.
    QImage canvas(705, 585, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    const TRect dest{0, 0, icon->Width(), icon->Height()};
    icon->Draw(painter, dest);
    icon->Draw(painter, dest); // the second one from the decoded cache
    painter.end();
    return 0;
}
