#include "surface/icon/icon_default.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <numbers>

// A small program window: a dark frame, a blue title bar with a close box and
// a white client area holding a five-petalled rose, drawn without
// antialiasing so that every pixel is the same on every machine.
QImage defaultApplicationIcon() {
    static const QImage kIcon = [] {
        constexpr int kSide = 32;
        QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(2, 3, 28, 26, QColor(0x30, 0x30, 0x30));  // frame
        p.fillRect(3, 4, 26, 5, QColor(0x00, 0x00, 0x80));   // title bar
        p.fillRect(25, 5, 3, 3, QColor(0xC0, 0xC0, 0xC0));   // close box
        p.fillRect(3, 10, 26, 18, QColor(0xFF, 0xFF, 0xFF)); // client area
        // Five petals after r = sin 5t, the first of the curves the program draws,
        // widened (square root) so that they read at this size.
        QPolygon rose;
        constexpr int kSteps = 96;
        for (int i = 0; i < kSteps; ++i) {
            const double t = 2 * std::numbers::pi * i / kSteps;
            const double r = 7 * std::sqrt(std::max(0.0, std::sin(5 * t)));
            rose << QPoint(16 + static_cast<int>(std::lround(r * std::cos(t))),
                           19 + static_cast<int>(std::lround(r * std::sin(t))));
        }
        const QColor petal(0xC0, 0x00, 0x40);
        p.setPen(QPen(petal, 2));
        p.setBrush(petal);
        p.drawPolygon(rose, Qt::WindingFill);
        p.end();
        return image;
    }();
    return kIcon;
}
