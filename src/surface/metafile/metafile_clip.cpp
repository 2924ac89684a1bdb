#include "surface/metafile/metafile_player.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/metafile_clip_mask.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <utility>

// Clipping and regions: combining rectangles, regions and paths into the clip
// and handing it to the painter, and the region records.

namespace metafile {

QRectF MetafilePlayer::universe() const {
    QRectF area = playback_.dest;
    if (const QPaintDevice *device = painter_.device()) {
        area = area.united(base_.inverted().mapRect(QRectF(0, 0, device->width(), device->height())));
    }
    return area.adjusted(-2, -2, 2, 2);
}

QPainterPath MetafilePlayer::Clip::asPath() const {
    if (isPath) {
        return path;
    }
    QPainterPath result;
    result.addRegion(region);
    return result;
}

std::size_t MetafilePlayer::Clip::complexity() const {
    return static_cast<std::size_t>(isPath ? path.elementCount() : region.rectCount());
}

void MetafilePlayer::setClip(std::optional<Clip> clip) {
    if (clip && clip->isPath && !drawable(clip->path)) {
        return;
    }
    if (clip) {
        clip->id = ++clipSerial_;
    }
    state_.clip = std::move(clip);
    clipDirty_ = true;
}

void MetafilePlayer::applyClip() {
    if (!clipDirty_) {
        return;
    }
    clipDirty_ = false;
    painter_.setTransform(base_);
    const std::uint64_t wanted = state_.clip ? state_.clip->id : 0;
    if (wanted == appliedClip_) {
        return;
    }
    appliedClip_ = wanted;
    clipAsPath_ = false;
    clipReplayCost_ = baseClipped_ ? static_cast<std::size_t>(baseClip_.elementCount()) : 0;
    if (baseClipped_) {
        painter_.setClipPath(baseClip_);
    } else if (!state_.clip) {
        painter_.setClipping(false);
        return;
    }
    if (!state_.clip) {
        return;
    }
    const Qt::ClipOperation operation = baseClipped_ ? Qt::IntersectClip : Qt::ReplaceClip;
    if (state_.clip->isPath) {
        applyClipPath(operation);
    } else {
        painter_.setClipRegion(state_.clip->region, operation);
        clipReplayCost_ += static_cast<std::size_t>(state_.clip->region.rectCount());
    }
}

void MetafilePlayer::applyClipPath(Qt::ClipOperation operation) {
    // Rasterising a path clip costs what filling the path does; one the
    // budget cannot pay for lets nothing through.
    // The rasteriser walks every row of its edges, also far outside the
    // device.
    const QPainterPath &path = state_.clip->path;
    const std::size_t rasterCost = 100 + clipPathRows(path, base_);
    if (!spend(rasterCost)) {
        painter_.setClipRect(QRect(), operation);
        clipReplayCost_ = 0;
        return;
    }
    painter_.setClipPath(path, operation);
    clipAsPath_ = true;
    clipReplayCost_ += rasterCost;
}

void MetafilePlayer::clipToPixels() {
    // The path clip the painter holds, as the device pixels it lets through,
    // where those are whole pixels of the painter's untransformed coordinates.
    if (!clipAsPath_ || !state_.clip || !state_.clip->isPath) {
        return;
    }
    const QPaintDevice *device = painter_.device();
    if (device == nullptr || device->devicePixelRatioF() != 1) {
        return;
    }
    const QPainterPath &path = state_.clip->path;
    const QRect area(0, 0, device->width(), device->height());
    const QRect reach = clipPathBounds(path, base_, area);
    if (!spend(clipPathRows(path, base_) + static_cast<std::size_t>(reach.width()) * reach.height() / 64)) {
        return;
    }
    const std::optional<QRegion> pixels = clipPathPixels(path, base_, area);
    if (!pixels) {
        return;
    }
    painter_.setTransform(base_);
    if (baseClipped_) {
        painter_.setClipPath(baseClip_);
    }
    painter_.resetTransform();
    painter_.setClipRegion(*pixels, baseClipped_ ? Qt::IntersectClip : Qt::ReplaceClip);
    painter_.setTransform(base_);
    clipAsPath_ = false;
    clipReplayCost_ = (baseClipped_ ? static_cast<std::size_t>(baseClip_.elementCount()) : 0) +
                      static_cast<std::size_t>(pixels->rectCount() + reach.height());
}

void MetafilePlayer::fillRegion(const QPainterPath &region, const LogBrush *brush) {
    if (recording_) {
        return;
    }
    const std::uint32_t fillMode = state_.polyFillMode;
    state_.polyFillMode = WINDING;
    fill(mapPath(region), brush != nullptr ? *brush : state_.brush);
    state_.polyFillMode = fillMode;
}

void MetafilePlayer::frameRegion(const QPainterPath &region, const LogBrush *brush, double width,
                                 double height) {
    if (recording_ || brush == nullptr || !brushVisible(*brush)) {
        return;
    }
    const QPainterPath mapped = mapPath(region);
    if (!drawable(mapped) || !spend(drawCost(mapped))) {
        return;
    }
    const double w =
        std::clamp(std::max(std::fabs(width), std::fabs(height)) * penScale(), 1.0, kMaxPenWidth);
    if (spendOnSegments(mapped, false, w) < mapped.elementCount()) {
        return;
    }
    applyClip();
    applyRop2();
    painter_.setPen(QPen(makeBrush(*brush), w));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawPath(mapped);
}

void MetafilePlayer::invertRegion(const QPainterPath &region) {
    if (recording_) {
        return;
    }
    const QPainterPath mapped = mapPath(region);
    if (!drawable(mapped) || !spend(drawCost(mapped))) {
        return;
    }
    applyClip();
    compose(QPainter::RasterOp_NotDestination);
    painter_.fillPath(mapped, Qt::white);
    compose(QPainter::CompositionMode_SourceOver);
}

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
