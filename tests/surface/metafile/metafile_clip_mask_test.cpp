// A clip path kept as pixels lets through exactly the pixels the painter's own
// clip to that path does.

#include "support/metafile_painting.h"

#include "surface/metafile/metafile_clip_mask.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <numbers>

using metafile_test::PaintingTest;

namespace {

class ClipPathPixels : public PaintingTest {
protected:
    static constexpr QSize kDevice{150, 106};

    // The device filled through the clip, the painter clipping to the path.
    static QImage throughPath(const QPainterPath &path, const QTransform &transform) {
        QImage image(kDevice, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setTransform(transform);
        painter.setClipPath(path);
        painter.resetTransform();
        painter.fillRect(image.rect(), Qt::red);
        return image;
    }

    static QImage throughRegion(const QRegion &region) {
        QImage image(kDevice, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRegion(region);
        painter.fillRect(image.rect(), Qt::red);
        return image;
    }
};

QPainterPath star(QPointF centre, double outer, double inner, int points, Qt::FillRule rule) {
    QPolygonF polygon;
    for (int i = 0; i < 2 * points; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = i * std::numbers::pi / points;
        polygon << centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    path.setFillRule(rule);
    return path;
}

TEST_F(ClipPathPixels, AreThePixelsThePaintersOwnClipLetsThrough) {
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(10.3, 5.7, 120.4, 90.1));
    QPainterPath overlapping;
    overlapping.addRect(QRectF(20.5, 20.5, 60, 60));
    overlapping.addRect(QRectF(50.25, 40.75, 60, 50));
    QPainterPath evenOdd = overlapping;
    evenOdd.setFillRule(Qt::OddEvenFill);
    QPainterPath winding = overlapping;
    winding.setFillRule(Qt::WindingFill);
    QPainterPath far;
    far.moveTo(75, -40000);
    far.lineTo(40000, 53);
    far.lineTo(75, 40000);
    far.lineTo(-40000, 53);
    far.closeSubpath();
    QPainterPath outside;
    outside.addRect(QRectF(400, 400, 50, 50));
    const struct {
        const char *what;
        QPainterPath path;
        QTransform transform;
    } cases[] = {
        {"an ellipse", ellipse, {}},
        {"an ellipse scaled and moved", ellipse, QTransform(0.37, 0, 0, 0.41, 3.5, 7.25)},
        {"a star, odd-even", star({75, 53}, 50, 20, 40, Qt::OddEvenFill), {}},
        {"a star, winding, turned", star({75, 53}, 50, 20, 40, Qt::WindingFill),
         QTransform().translate(75, 53).rotate(17).translate(-75, -53)},
        {"two rectangles, odd-even", evenOdd, {}},
        {"two rectangles, winding", winding, {}},
        {"a diamond far beyond the device", far, {}},
        {"a shape beyond the device", outside, {}},
    };
    for (const auto &c : cases) {
        const std::optional<QRegion> region =
            metafile::clipPathPixels(c.path, c.transform, QRect(QPoint(0, 0), kDevice));
        ASSERT_TRUE(region.has_value()) << c.what;
        EXPECT_EQ(throughRegion(*region), throughPath(c.path, c.transform)) << c.what;
    }
}

TEST_F(ClipPathPixels, StayWithinTheAreaAndCostWhatTheAreaHolds) {
    const QPainterPath path = star({75, 53}, 5000, 3000, 10, Qt::WindingFill);
    const QRect area(0, 0, 150, 106);
    EXPECT_TRUE(area.contains(metafile::clipPathBounds(path, {}, area)));
    const std::optional<QRegion> region = metafile::clipPathPixels(path, {}, area);
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(region->boundingRect(), area);
    // One band: every row of the area is the same run.
    EXPECT_EQ(region->rectCount(), 1);
}

} // namespace
