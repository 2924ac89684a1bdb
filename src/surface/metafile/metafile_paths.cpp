#include "surface/metafile/metafile_player.h"

#include "surface/metafile/gdi_constants.h"

#include <QPolygonF>

#include <cmath>
#include <utility>

// Paths and clipping: recording figures between BeginPath and EndPath, using
// the path, and combining rectangles, regions and paths into the clip.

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

// ---- Clipping --------------------------------------------------------------

MetafilePlayer::Clip MetafilePlayer::rectangleClip(double left, double top, double right,
                                                   double bottom) const {
    const QRectF logical = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
    const QTransform m = logicalToDest();
    Clip clip;
    if (m.type() <= QTransform::TxScale) {
        const QRectF mapped = m.mapRect(logical).intersected(universe());
        // Clip rectangles hold the pixels from left to right - 1.
        const QPoint topLeft(static_cast<int>(std::lround(mapped.left())),
                             static_cast<int>(std::lround(mapped.top())));
        const QPoint bottomRight(static_cast<int>(std::lround(mapped.right())),
                                 static_cast<int>(std::lround(mapped.bottom())));
        clip.region = QRegion(QRect(topLeft, bottomRight - QPoint(1, 1)));
        return clip;
    }
    clip.isPath = true;
    QPainterPath path;
    path.addRect(logical);
    clip.path = m.map(path);
    return clip;
}

void MetafilePlayer::intersectClipRect(double left, double top, double right, double bottom) {
    combineClip(rectangleClip(left, top, right, bottom), RGN_AND);
}

void MetafilePlayer::excludeClipRect(double left, double top, double right, double bottom) {
    combineClip(rectangleClip(left, top, right, bottom), RGN_DIFF);
}

void MetafilePlayer::selectDeviceClipRegion(const std::optional<std::vector<QRectF>> &rectangles,
                                            std::uint32_t mode) {
    if (mode == 0) {
        return;
    }
    if (!rectangles) {
        if (mode == RGN_COPY) {
            setClip(std::nullopt);
        }
        return;
    }
    const QTransform &m = playback_.deviceToDest;
    Clip clip;
    if (m.type() <= QTransform::TxScale) {
        const QRectF bounds = universe();
        std::vector<QRect> rects;
        rects.reserve(rectangles->size());
        for (const QRectF &rect : *rectangles) {
            const QRectF mapped = m.mapRect(rect).intersected(bounds);
            if (!mapped.isEmpty()) {
                rects.push_back(QRect(QPoint(static_cast<int>(std::lround(mapped.left())),
                                             static_cast<int>(std::lround(mapped.top()))),
                                      QPoint(static_cast<int>(std::lround(mapped.right())) - 1,
                                             static_cast<int>(std::lround(mapped.bottom())) - 1)));
            }
        }
        clip.region.setRects(rects.data(), static_cast<int>(rects.size()));
    } else {
        clip.isPath = true;
        clip.path.setFillRule(Qt::WindingFill);
        for (const QRectF &rect : *rectangles) {
            clip.path.addRect(rect);
        }
        clip.path = m.map(clip.path);
    }
    combineClip(clip, mode);
}

void MetafilePlayer::combineClip(const Clip &shape, std::uint32_t mode) {
    Clip existing;
    if (state_.clip) {
        existing = *state_.clip;
    } else {
        existing.region = QRegion(universe().toAlignedRect());
    }
    if (!existing.isPath && !shape.isPath) {
        if (!spend(4 * (existing.complexity() + shape.complexity()) + 10)) {
            return;
        }
        Clip result;
        switch (mode) {
        case RGN_AND:
            result.region = existing.region.intersected(shape.region);
            break;
        case RGN_OR:
            result.region = existing.region.united(shape.region);
            break;
        case RGN_XOR:
            result.region = existing.region.xored(shape.region);
            break;
        case RGN_DIFF:
            result.region = existing.region.subtracted(shape.region);
            break;
        case RGN_COPY:
            result.region = shape.region;
            break;
        default:
            return;
        }
        setClip(result);
        return;
    }
    // Path operations cost far more than region ones, and grow with every step.
    if (!spend((existing.complexity() + shape.complexity()) * 50)) {
        return;
    }
    const QPainterPath a = existing.asPath();
    const QPainterPath b = shape.asPath();
    Clip result;
    result.isPath = true;
    switch (mode) {
    case RGN_AND:
        result.path = a.intersected(b);
        break;
    case RGN_OR:
        result.path = a.united(b);
        break;
    case RGN_XOR:
        result.path = a.united(b).subtracted(a.intersected(b));
        break;
    case RGN_DIFF:
        result.path = a.subtracted(b);
        break;
    case RGN_COPY:
        result.path = b;
        break;
    default:
        return;
    }
    setClip(result);
}

void MetafilePlayer::selectLogicalClipRegion(const std::optional<QPainterPath> &region) {
    if (!region) {
        setClip(std::nullopt);
        return;
    }
    Clip clip;
    clip.isPath = true;
    clip.path = mapPath(*region);
    combineClip(clip, RGN_COPY);
}

void MetafilePlayer::offsetClip(double dx, double dy) {
    if (!state_.clip) {
        return;
    }
    const QTransform m = logicalToDest();
    const QPointF offset = m.map(QPointF(dx, dy)) - m.map(QPointF(0, 0));
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()) || std::fabs(offset.x()) > 1e6 ||
        std::fabs(offset.y()) > 1e6) {
        return;
    }
    Clip clip = *state_.clip;
    if (clip.isPath) {
        clip.path.translate(offset);
    } else {
        clip.region.translate(static_cast<int>(std::lround(offset.x())),
                              static_cast<int>(std::lround(offset.y())));
    }
    setClip(clip);
}

} // namespace metafile
