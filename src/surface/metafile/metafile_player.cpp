#include "surface/metafile/metafile_player.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

// The drawing state: the player's making and ending, the coordinate mapping,
// the modes, and the saved states.

namespace metafile {

namespace {

// Roughly ten million cheap steps: far more than any real picture needs, and
// still well under a second for hostile content.
constexpr std::size_t kWorkBudget = 10'000'000;

constexpr std::size_t kMaxSavedStates = 1024;

} // namespace

bool MetafilePlayer::finite(const QTransform &t) {
    for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) {
        if (!std::isfinite(v) || std::fabs(v) > 1e12) {
            return false;
        }
    }
    return true;
}

MetafilePlayer::MetafilePlayer(QPainter &painter, const Playback &playback, std::size_t objectSlots)
    : painter_(painter), playback_(playback), objects_(objectSlots), budget_(kWorkBudget) {
    painter_.save();
    base_ = painter_.transform();
    visible_ = playback_.dest;
    if (const QPaintDevice *device = painter_.device()) {
        visible_ = base_.inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    }
    baseClipped_ = painter_.hasClipping();
    if (baseClipped_) {
        baseClip_ = painter_.clipPath();
    }
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    state_.pen = LogPen{PS_SOLID, 0, 0x000000, false, {}};
    state_.brush = solidBrush(0xFFFFFF);
    state_.font = stockFont(false);
    if (playback_.windowsMetafile) {
        state_.mapMode = MM_ANISOTROPIC;
        state_.windowOrg = playback_.window.topLeft();
        state_.windowExt = QPointF(playback_.window.width(), playback_.window.height());
    }
}

MetafilePlayer::~MetafilePlayer() { painter_.restore(); }

void MetafilePlayer::compose(QPainter::CompositionMode mode) {
    if (mode != QPainter::CompositionMode_SourceOver) {
        readsDestination_ = true;
    }
    painter_.setCompositionMode(mode);
}

// ---- Mapping ---------------------------------------------------------------

QTransform MetafilePlayer::pageTransform() const {
    double sx = 1;
    double sy = 1;
    QPointF viewportOrg = state_.viewportOrg;
    std::int32_t mode = state_.mapMode;
    QPointF viewportExt = state_.viewportExt;
    if (playback_.windowsMetafile) {
        // The window maps onto the destination, whatever the records say of
        // the viewport: that is how a placeable metafile is placed.
        viewportOrg = playback_.dest.topLeft();
        viewportExt = QPointF(playback_.dest.width(), playback_.dest.height());
        mode = mode == MM_ISOTROPIC ? MM_ISOTROPIC : MM_ANISOTROPIC;
    }
    const double mmX = playback_.pixelsPerMmX;
    const double mmY = playback_.pixelsPerMmY;
    switch (mode) {
    case MM_LOMETRIC:
        sx = mmX * 0.1;
        sy = -mmY * 0.1;
        break;
    case MM_HIMETRIC:
        sx = mmX * 0.01;
        sy = -mmY * 0.01;
        break;
    case MM_LOENGLISH:
        sx = mmX * 0.254;
        sy = -mmY * 0.254;
        break;
    case MM_HIENGLISH:
        sx = mmX * 0.0254;
        sy = -mmY * 0.0254;
        break;
    case MM_TWIPS:
        sx = mmX * 25.4 / 1440;
        sy = -mmY * 25.4 / 1440;
        break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        sx = viewportExt.x() / state_.windowExt.x();
        sy = viewportExt.y() / state_.windowExt.y();
        if (mode == MM_ISOTROPIC) {
            const double scale = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(scale, sx);
            sy = std::copysign(scale, sy);
        }
        break;
    default:
        break;
    }
    return {sx,
            0,
            0,
            sy,
            viewportOrg.x() - state_.windowOrg.x() * sx,
            viewportOrg.y() - state_.windowOrg.y() * sy};
}

QTransform MetafilePlayer::logicalToDest() const {
    return state_.world * pageTransform() * playback_.deviceToDest;
}

QPointF MetafilePlayer::map(QPointF point) const { return logicalToDest().map(point); }

QPainterPath MetafilePlayer::mapPath(const QPainterPath &path) const { return logicalToDest().map(path); }

double MetafilePlayer::penScale() const {
    const QTransform m = logicalToDest();
    return std::sqrt(std::fabs(m.m11() * m.m22() - m.m12() * m.m21()));
}

void MetafilePlayer::setMapMode(std::int32_t mode) {
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        return;
    }
    if (mode == MM_ISOTROPIC && state_.mapMode != MM_ISOTROPIC && state_.mapMode != MM_ANISOTROPIC &&
        !playback_.windowsMetafile) {
        // Entering the isotropic mode from a fixed one keeps the metric scale
        // of the low-metric mode, as the platform does.
        state_.windowExt = QPointF(10, 10);
        state_.viewportExt = QPointF(playback_.pixelsPerMmX, -playback_.pixelsPerMmY);
    }
    state_.mapMode = mode;
}

void MetafilePlayer::setWindowOrg(double x, double y) { state_.windowOrg = QPointF(x, y); }

void MetafilePlayer::setWindowExt(double cx, double cy) {
    if (cx == 0 || cy == 0 || (!playback_.windowsMetafile && state_.mapMode < MM_ISOTROPIC)) {
        return;
    }
    state_.windowExt = QPointF(cx, cy);
}

void MetafilePlayer::setViewportOrg(double x, double y) { state_.viewportOrg = QPointF(x, y); }

void MetafilePlayer::setViewportExt(double cx, double cy) {
    if (cx == 0 || cy == 0 || state_.mapMode < MM_ISOTROPIC) {
        return;
    }
    state_.viewportExt = QPointF(cx, cy);
}

void MetafilePlayer::offsetWindowOrg(double dx, double dy) { state_.windowOrg += QPointF(dx, dy); }

void MetafilePlayer::offsetViewportOrg(double dx, double dy) { state_.viewportOrg += QPointF(dx, dy); }

void MetafilePlayer::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0 || xNum == 0 || yNum == 0) {
        return;
    }
    setWindowExt(state_.windowExt.x() * xNum / xDenom, state_.windowExt.y() * yNum / yDenom);
}

void MetafilePlayer::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom == 0 || yDenom == 0 || xNum == 0 || yNum == 0) {
        return;
    }
    setViewportExt(state_.viewportExt.x() * xNum / xDenom, state_.viewportExt.y() * yNum / yDenom);
}

void MetafilePlayer::setWorldTransform(const QTransform &transform) {
    if (finite(transform) && transform.determinant() != 0) {
        state_.world = transform;
    }
}

void MetafilePlayer::modifyWorldTransform(const QTransform &transform, std::uint32_t mode) {
    switch (mode) {
    case MWT_IDENTITY:
        state_.world = QTransform();
        return;
    case MWT_LEFTMULTIPLY: // the new transform applies first
        setWorldTransform(transform * state_.world);
        return;
    case MWT_RIGHTMULTIPLY:
        setWorldTransform(state_.world * transform);
        return;
    case MWT_SET:
        setWorldTransform(transform);
        return;
    default:
        return;
    }
}

void MetafilePlayer::setMiterLimit(double limit) {
    if (std::isfinite(limit) && limit >= 1 && limit < 1000) {
        state_.miterLimit = limit;
    }
}

void MetafilePlayer::saveDc() {
    if (saved_.size() < kMaxSavedStates) {
        saved_.push_back(state_);
    }
}

void MetafilePlayer::restoreDc(std::int32_t which) {
    // Negative: counted back from the last saved state; positive: the n-th one.
    const std::int64_t count = static_cast<std::int64_t>(saved_.size());
    const std::int64_t index = which < 0 ? count + which : static_cast<std::int64_t>(which) - 1;
    if (which == 0 || index < 0 || index >= count) {
        return;
    }
    state_ = saved_[static_cast<std::size_t>(index)];
    saved_.resize(static_cast<std::size_t>(index));
    clipDirty_ = true;
}

void MetafilePlayer::applyRop2() {
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (state_.rop2) {
    case R2_NOTCOPYPEN:
        mode = QPainter::RasterOp_NotSource;
        break;
    case R2_NOT:
        mode = QPainter::RasterOp_NotDestination;
        break;
    case R2_XORPEN:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case R2_MASKPEN:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case R2_MERGEPEN:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    default:
        break;
    }
    compose(mode);
    painter_.setBackgroundMode(state_.bkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    painter_.setBackground(bkColour());
}

} // namespace metafile
