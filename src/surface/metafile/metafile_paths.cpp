#include "surface/metafile/metafile_player.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"

#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

// Paths and shapes: the points of records, the shapes of the drawing records
// filled and stroked, and recording figures between beginPath and endPath
// and using the path.

namespace metafile {

// ---- Paths -----------------------------------------------------------------

void MetafilePlayer::resetPath() {
    recording_ = false;
    pathReady_ = false;
    figureOpen_ = false;
    path_ = QPainterPath();
}

void MetafilePlayer::beginPath() {
    resetPath();
    recording_ = true;
}

void MetafilePlayer::endPath() {
    if (recording_) {
        recording_ = false;
        pathReady_ = true;
    }
}

void MetafilePlayer::abortPath() { resetPath(); }

void MetafilePlayer::closeFigure() {
    if (recording_) {
        path_.closeSubpath();
        figureOpen_ = false;
    }
}

void MetafilePlayer::fillPath() {
    if (pathReady_) {
        fill(path_, state_.brush);
    }
    resetPath();
}

void MetafilePlayer::strokePath() {
    if (pathReady_) {
        stroke(path_);
    }
    resetPath();
}

void MetafilePlayer::strokeAndFillPath() {
    if (pathReady_) {
        fill(path_, state_.brush);
        stroke(path_);
    }
    resetPath();
}

void MetafilePlayer::flattenPath() {
    if (!pathReady_ || !spend(static_cast<std::size_t>(path_.elementCount()))) {
        return;
    }
    QPainterPath flat;
    for (const QPolygonF &polygon : path_.toSubpathPolygons()) {
        flat.addPolygon(polygon);
    }
    path_ = flat;
}

void MetafilePlayer::selectClipPath(std::uint32_t mode) {
    if (!pathReady_) {
        resetPath();
        return;
    }
    // Every figure closed, as a filled path is.
    QPainterPath closed;
    closed.setFillRule(state_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    for (const QPolygonF &polygon : path_.toSubpathPolygons()) {
        closed.addPolygon(polygon);
        closed.closeSubpath();
    }
    resetPath();
    Clip clip;
    clip.isPath = true;
    clip.path = closed;
    combineClip(clip, mode);
}

// ---- Shapes ----------------------------------------------------------------

namespace {

// Coordinates beyond this, after mapping, are taken as garbage: such shapes are
// skipped rather than handed to the rasteriser.
constexpr double kMaxCoordinate = 1e8;

double normalise(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) {
        d += 360.0;
    }
    return d;
}

} // namespace

bool drawable(const QPainterPath &path) {
    const QRectF bounds = path.controlPointRect();
    for (double v : {bounds.left(), bounds.top(), bounds.right(), bounds.bottom()}) {
        if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) {
            return false;
        }
    }
    return true;
}

PointList::PointList(ByteReader data, std::size_t offset, std::size_t count, bool small)
    : data_(data.from(offset)), small_(small) {
    count_ = std::min(count, data_.size() / (small ? 4 : 8));
}

QPointF PointList::operator[](std::size_t i) const {
    if (!owned_.empty()) {
        return owned_[i];
    }
    if (small_) {
        return {static_cast<double>(data_.i16At(4 * i)), static_cast<double>(data_.i16At(4 * i + 2))};
    }
    return {static_cast<double>(data_.i32At(8 * i)), static_cast<double>(data_.i32At(8 * i + 4))};
}

PointList PointList::first(std::size_t count) const {
    PointList part = *this;
    part.count_ = std::min(count, count_);
    if (!owned_.empty()) {
        part.owned_.resize(part.count_);
    }
    return part;
}

void MetafilePlayer::fill(const QPainterPath &shape, const LogBrush &brush) {
    if (!brushVisible(brush) || !drawable(shape) || !spend(drawCost(shape)) ||
        spendOnSegments(shape, true, 1) < shape.elementCount()) {
        return;
    }
    applyClip();
    applyRop2();
    QPainterPath path = shape;
    path.setFillRule(state_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(makeBrush(brush));
    painter_.drawPath(path);
}

void MetafilePlayer::stroke(const QPainterPath &shape) {
    if (!penVisible() || !drawable(shape) || !spend(drawCost(shape))) {
        return;
    }
    applyClip();
    applyRop2();
    const QPen pen = makePen();
    // Wide pens are outlined before they are filled, at a cost per segment.
    if (pen.widthF() > 1.5 && !spend(static_cast<std::size_t>(shape.elementCount()) * 10)) {
        return;
    }
    // A stroke that costs more than the budget holds is drawn as far as it
    // pays for, and playing ends there.
    const int affordable = spendOnSegments(shape, false, pen.widthF());
    if (affordable < shape.elementCount()) {
        QPainterPath part;
        for (int i = 0; i < affordable; ++i) {
            const QPainterPath::Element &element = shape.elementAt(i);
            if (element.isMoveTo()) {
                part.moveTo(element.x, element.y);
            } else if (element.isLineTo()) {
                part.lineTo(element.x, element.y);
            } else if (element.isCurveTo() && i + 2 < affordable) {
                const QPainterPath::Element &c2 = shape.elementAt(i + 1);
                const QPainterPath::Element &end = shape.elementAt(i + 2);
                part.cubicTo(QPointF(element.x, element.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
                i += 2;
            } else {
                break;
            }
        }
        painter_.setPen(pen);
        painter_.setBrush(Qt::NoBrush);
        painter_.drawPath(part);
        return;
    }
    // A dash pattern along a line far longer than the picture costs per dash,
    // and a wide dash is outlined like a shape of its own.
    if (!pen.dashPattern().isEmpty()) {
        double period = 0;
        for (qreal dash : pen.dashPattern()) {
            period += dash;
        }
        period *= pen.widthF();
        const double length = shape.length();
        const double units = pen.isCosmetic() ? length / 4 : 150 * length / std::max(period, 1.0);
        if (!std::isfinite(units) || units > 1e12 || !spend(static_cast<std::size_t>(units))) {
            return;
        }
    }
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    painter_.drawPath(shape);
}

void MetafilePlayer::paintShape(const QPainterPath &shape, bool filled, bool stroked) {
    if (recording_) {
        path_.addPath(shape);
        figureOpen_ = false;
        return;
    }
    if (filled) {
        fill(shape, state_.brush);
    }
    if (stroked) {
        stroke(shape);
    }
}

void MetafilePlayer::continueFigure(const QPainterPath &figure, bool joinOpenFigure) {
    if (recording_) {
        if (joinOpenFigure && figureOpen_) {
            path_.connectPath(figure);
        } else {
            path_.addPath(figure);
        }
        figureOpen_ = true;
        return;
    }
    stroke(figure);
}

// A figure that starts at the current position: lines, or Béziers in groups
// of three points. It joins the figure being recorded in a path.
void MetafilePlayer::emitTo(const PointList &all, bool bezier) {
    const PointList points = all.first(takePoints(all.size()));
    if (points.empty()) {
        return;
    }
    const QTransform m = logicalToDest();
    QPainterPath figure(m.map(state_.position));
    std::size_t used = 0;
    if (bezier) {
        for (; used + 3 <= points.size(); used += 3) {
            figure.cubicTo(m.map(points[used]), m.map(points[used + 1]), m.map(points[used + 2]));
        }
    } else {
        for (std::size_t i = 0; i < points.size(); ++i) {
            figure.lineTo(m.map(points[i]));
        }
        used = points.size();
    }
    if (used == 0) {
        return;
    }
    state_.position = points[used - 1];
    continueFigure(figure, true);
}

// ---- Lines and shapes ------------------------------------------------------

void MetafilePlayer::MoveTo(QPointF point) {
    state_.position = point;
    figureOpen_ = false;
}

void MetafilePlayer::LineTo(QPointF point) { emitTo({point}, false); }

void MetafilePlayer::polylineTo(const PointList &points) { emitTo(points, false); }

void MetafilePlayer::polyBezierTo(const PointList &points) { emitTo(points, true); }

void MetafilePlayer::polyline(const PointList &all) {
    if (all.size() < 2) {
        return;
    }
    const PointList points = all.first(takePoints(all.size()));
    if (points.size() < 2) {
        return;
    }
    const QTransform m = logicalToDest();
    QPainterPath figure(m.map(points[0]));
    for (std::size_t i = 1; i < points.size(); ++i) {
        figure.lineTo(m.map(points[i]));
    }
    paintShape(figure, false, true);
}

void MetafilePlayer::polyBezier(const PointList &all) {
    if (all.size() < 4) {
        return;
    }
    const PointList points = all.first(takePoints(all.size()));
    if (points.size() < 4) {
        return;
    }
    const QTransform m = logicalToDest();
    QPainterPath figure(m.map(points[0]));
    for (std::size_t i = 1; i + 3 <= points.size(); i += 3) {
        figure.cubicTo(m.map(points[i]), m.map(points[i + 1]), m.map(points[i + 2]));
    }
    paintShape(figure, false, true);
}

void MetafilePlayer::polyDraw(const PointList &all, ByteReader types) {
    // Each point's type may carry PT_CLOSEFIGURE besides.
    const PointList points = all.first(takePoints(std::min(all.size(), types.size())));
    const QTransform m = logicalToDest();
    QPainterPath figure(m.map(state_.position));
    const std::size_t count = points.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t type = types.u8At(i) & PT_MOVETO;
        if (type == PT_MOVETO) {
            figure.moveTo(m.map(points[i]));
        } else if (type == PT_LINETO) {
            figure.lineTo(m.map(points[i]));
        } else if (type == PT_BEZIERTO && i + 2 < count) {
            figure.cubicTo(m.map(points[i]), m.map(points[i + 1]), m.map(points[i + 2]));
            i += 2;
        }
        state_.position = points[std::min(i, count - 1)];
        if ((types.u8At(std::min(i, count - 1)) & PT_CLOSEFIGURE) != 0) {
            figure.closeSubpath();
        }
    }
    continueFigure(figure, false);
}

void MetafilePlayer::polygon(const PointList &points) {
    if (points.size() < 2) {
        return;
    }
    polyPoly(points, {static_cast<std::uint32_t>(points.size())}, true);
}

void MetafilePlayer::polyPoly(const PointList &all, const std::vector<std::uint32_t> &counts, bool closed) {
    const PointList points = all.first(takePoints(all.size()));
    const QTransform m = logicalToDest();
    QPainterPath shape;
    std::size_t at = 0;
    for (std::uint32_t count : counts) {
        if (count > points.size() - at) {
            break;
        }
        if (count >= 2) {
            shape.moveTo(m.map(points[at]));
            for (std::size_t i = 1; i < count; ++i) {
                shape.lineTo(m.map(points[at + i]));
            }
            if (closed) {
                shape.closeSubpath();
            }
        }
        at += count;
    }
    paintShape(shape, closed, true);
}

QPainterPath MetafilePlayer::boxPath(double left, double top, double right, double bottom, BoxShape shape,
                                     double cornerWidth, double cornerHeight) const {
    const QTransform m = logicalToDest();
    const QRectF logical = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    QPainterPath path;
    if (m.type() <= QTransform::TxScale) {
        // Right and bottom edges are exclusive: the shape covers the pixels
        // from left to right - 1, outline included.
        QRectF box = m.mapRect(logical);
        if (box.width() >= 1 && box.height() >= 1) {
            box.adjust(0, 0, -1, -1);
        }
        if (shape == BoxShape::Rectangle) {
            path.addRect(box);
        } else if (shape == BoxShape::Ellipse) {
            path.addEllipse(box);
        } else {
            const double rx = std::min(std::fabs(cornerWidth * m.m11()) / 2, box.width() / 2);
            const double ry = std::min(std::fabs(cornerHeight * m.m22()) / 2, box.height() / 2);
            path.addRoundedRect(box, rx, ry);
        }
        return path;
    }
    if (shape == BoxShape::Rectangle) {
        path.addRect(logical);
    } else if (shape == BoxShape::Ellipse) {
        path.addEllipse(logical);
    } else {
        path.addRoundedRect(logical, std::min(std::fabs(cornerWidth) / 2, logical.width() / 2),
                            std::min(std::fabs(cornerHeight) / 2, logical.height() / 2));
    }
    return m.map(path);
}

void MetafilePlayer::rectangle(double left, double top, double right, double bottom) {
    paintShape(boxPath(left, top, right, bottom, BoxShape::Rectangle), true, true);
}

void MetafilePlayer::roundRect(double left, double top, double right, double bottom, double cornerWidth,
                               double cornerHeight) {
    paintShape(boxPath(left, top, right, bottom, BoxShape::RoundRect, cornerWidth, cornerHeight), true, true);
}

void MetafilePlayer::ellipse(double left, double top, double right, double bottom) {
    paintShape(boxPath(left, top, right, bottom, BoxShape::Ellipse), true, true);
}

QPainterPath MetafilePlayer::arcPath(ArcKind kind, double left, double top, double right, double bottom,
                                     QPointF start, QPointF end, bool connect) const {
    const QRectF box = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    QPainterPath path;
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    if (rx <= 0 || ry <= 0) {
        return path;
    }
    const QPointF centre = box.center();
    // The radials through the start and end points, as the parametric angles
    // that Qt's arcs take (counter-clockwise, y growing downwards).
    auto angleOf = [&](QPointF point) {
        const double dx = (point.x() - centre.x()) / rx;
        const double dy = -(point.y() - centre.y()) / ry;
        return dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx) * 180 / std::numbers::pi;
    };
    const double from = angleOf(start);
    const double to = angleOf(end);
    double sweep = normalise(to - from);
    if (state_.arcClockwise) {
        sweep = sweep == 0 ? -360 : sweep - 360;
    } else if (sweep == 0) {
        sweep = 360;
    }
    if (kind == ArcKind::Pie) {
        path.moveTo(centre);
        path.arcTo(box, from, sweep);
        path.closeSubpath();
    } else {
        if (connect) {
            path.moveTo(state_.position);
            QPainterPath arc;
            arc.arcMoveTo(box, from);
            path.lineTo(arc.currentPosition());
        } else {
            path.arcMoveTo(box, from);
        }
        path.arcTo(box, from, sweep);
        if (kind == ArcKind::Chord) {
            path.closeSubpath();
        }
    }
    return mapPath(path);
}

void MetafilePlayer::arcShape(ArcKind kind, double left, double top, double right, double bottom,
                              QPointF start, QPointF end) {
    const QPainterPath path = arcPath(kind, left, top, right, bottom, start, end, false);
    paintShape(path, kind != ArcKind::Arc, true);
}

void MetafilePlayer::arcTo(double left, double top, double right, double bottom, QPointF start, QPointF end) {
    const QPainterPath path = arcPath(ArcKind::Arc, left, top, right, bottom, start, end, true);
    if (path.isEmpty()) {
        return;
    }
    const QTransform inverse = logicalToDest().inverted();
    state_.position = inverse.map(path.currentPosition());
    continueFigure(path, true);
}

void MetafilePlayer::angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees) {
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees) || radius <= 0) {
        return;
    }
    sweepDegrees = std::clamp(sweepDegrees, -3600.0, 3600.0);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(state_.position);
    QPainterPath arc;
    arc.arcMoveTo(box, startDegrees);
    path.lineTo(arc.currentPosition());
    path.arcTo(box, startDegrees, sweepDegrees);
    state_.position = path.currentPosition();
    const QPainterPath mapped = mapPath(path);
    continueFigure(mapped, true);
}

void MetafilePlayer::setPixel(QPointF point, std::uint32_t colour) {
    if (recording_) {
        return;
    }
    const QPointF at = map(point);
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()) || std::fabs(at.x()) > kMaxCoordinate ||
        std::fabs(at.y()) > kMaxCoordinate) {
        return;
    }
    applyClip();
    compose(QPainter::CompositionMode_SourceOver);
    painter_.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), colourOf(colour));
}

void MetafilePlayer::gradientRectangle(QPointF from, const QColor &fromColour, QPointF to,
                                       const QColor &toColour, bool vertical) {
    if (recording_) {
        return;
    }
    const QTransform m = logicalToDest();
    QPainterPath area;
    area.addRect(QRectF(from, to).normalized());
    const QPainterPath mapped = m.map(area);
    if (!drawable(mapped) || !spend(drawCost(mapped))) {
        return;
    }
    const QPointF end = vertical ? QPointF(from.x(), to.y()) : QPointF(to.x(), from.y());
    QLinearGradient gradient(m.map(from), m.map(end));
    gradient.setColorAt(0, fromColour);
    gradient.setColorAt(1, toColour);
    applyClip();
    compose(QPainter::CompositionMode_SourceOver);
    painter_.fillPath(mapped, gradient);
}

void MetafilePlayer::gradientTriangle(const std::array<QPointF, 3> &corners,
                                      const std::array<QColor, 3> &colours) {
    if (recording_) {
        return;
    }
    QPainterPath triangle(corners[0]);
    triangle.lineTo(corners[1]);
    triangle.lineTo(corners[2]);
    triangle.closeSubpath();
    const QPainterPath mapped = mapPath(triangle);
    if (!drawable(mapped) || !spend(drawCost(mapped))) {
        return;
    }
    const QColor average((colours[0].red() + colours[1].red() + colours[2].red()) / 3,
                         (colours[0].green() + colours[1].green() + colours[2].green()) / 3,
                         (colours[0].blue() + colours[1].blue() + colours[2].blue()) / 3);
    applyClip();
    compose(QPainter::CompositionMode_SourceOver);
    painter_.fillPath(mapped, average);
}

} // namespace metafile
