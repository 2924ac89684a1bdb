#include "surface/metafile/metafile_player.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/metafile_clip_mask.h"
#include "surface/metafile/metafile_dib.h"

#include <QBrush>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace metafile {

namespace {

// Roughly ten million cheap steps: far more than any real picture needs, and
// still well under a second for hostile content.
constexpr std::size_t kWorkBudget = 10'000'000;
constexpr std::size_t kMaxSavedStates = 1024;
// Every point of a shape costs something before it is drawn (the path that
// holds it), so that a record of millions of points stops at the budget
// before it has taken the memory for them.
constexpr std::size_t kUnitsPerPoint = 8;
// Lines and edges cost the pixels they cross, four to a unit; decoding a
// bitmap the pixels it makes, eight to a unit.
constexpr double kPixelsPerUnit = 4;
constexpr std::size_t kDecodedPixelsPerUnit = 8;
// Pattern tiles kept decoded at once (16 MB).
constexpr std::size_t kMaxTilePixels = std::size_t{4} * 1024 * 1024;
constexpr double kMaxPenWidth = 4096;
// Coordinates beyond this, after mapping, are taken as garbage: such shapes are
// skipped rather than handed to the rasteriser.
constexpr double kMaxCoordinate = 1e8;

QColor rgbColour(std::uint32_t colorRef) {
    return {static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
            static_cast<int>((colorRef >> 16) & 0xFF)};
}

bool finite(const QTransform &t) {
    for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) {
        if (!std::isfinite(v) || std::fabs(v) > 1e12) {
            return false;
        }
    }
    return true;
}

LogBrush solidBrush(std::uint32_t colour) { return LogBrush{BS_SOLID, colour, 0, {}}; }

// The part of the segment from a to b inside `area` (Liang-Barsky); false
// when none is.
bool clipSegment(QPointF &a, QPointF &b, const QRectF &area) {
    double from = 0;
    double to = 1;
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const std::array<std::pair<double, double>, 4> edges = {
        std::make_pair(-dx, a.x() - area.left()), std::make_pair(dx, area.right() - a.x()),
        std::make_pair(-dy, a.y() - area.top()), std::make_pair(dy, area.bottom() - a.y())};
    for (const auto &[p, q] : edges) {
        if (p == 0) {
            if (q < 0) {
                return false;
            }
            continue;
        }
        const double t = q / p;
        if (p < 0) {
            from = std::max(from, t);
        } else {
            to = std::min(to, t);
        }
        if (from > to) {
            return false;
        }
    }
    const QPointF start = a;
    a = start + QPointF(dx * from, dy * from);
    b = start + QPointF(dx * to, dy * to);
    return true;
}

LogFont stockFont(bool fixed) {
    LogFont font;
    font.height = 16;
    font.weight = 400;
    font.face = fixed ? QStringLiteral("monospace") : QString();
    return font;
}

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

Playback MetafilePlayer::forEmf(const EmfHeader &header, const QRectF &dest) {
    Playback playback;
    playback.pixelsPerMmX = static_cast<double>(header.devicePixelsX) / header.deviceMillimetresX;
    playback.pixelsPerMmY = static_cast<double>(header.devicePixelsY) / header.deviceMillimetresY;
    // The frame, in reference-device pixels, fills the destination.
    const double left = header.frameLeft / 100.0 * playback.pixelsPerMmX;
    const double top = header.frameTop / 100.0 * playback.pixelsPerMmY;
    const double width =
        (static_cast<double>(header.frameRight) - header.frameLeft) / 100.0 * playback.pixelsPerMmX;
    const double height =
        (static_cast<double>(header.frameBottom) - header.frameTop) / 100.0 * playback.pixelsPerMmY;
    const double sx = width == 0 ? 0 : dest.width() / width;
    const double sy = height == 0 ? 0 : dest.height() / height;
    playback.deviceToDest = QTransform(sx, 0, 0, sy, dest.left() - left * sx, dest.top() - top * sy);
    playback.dest = dest;
    return playback;
}

Playback MetafilePlayer::forWmf(const WmfHeader &header, const QRectF &dest) {
    Playback playback;
    playback.windowsMetafile = true;
    playback.dest = dest;
    playback.window = QRectF(header.left, header.top, static_cast<double>(header.right) - header.left,
                             static_cast<double>(header.bottom) - header.top);
    return playback;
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

bool MetafilePlayer::spend(std::size_t units) {
    if (units >= budget_) {
        budget_ = 0;
        return false;
    }
    budget_ -= units;
    return true;
}

// ---- Objects ---------------------------------------------------------------

void MetafilePlayer::createObject(std::uint32_t index, GdiObject object) {
    if (index < objects_.size() && index != 0) {
        objects_[index] = std::move(object);
    }
}

void MetafilePlayer::addObject(GdiObject object) {
    auto isFree = [&](std::size_t slot) { return std::holds_alternative<std::monostate>(objects_[slot]); };
    // A slot may have been filled since it was freed: such entries are stale.
    while (!freedSlots_.empty() && !isFree(freedSlots_.top())) {
        freedSlots_.pop();
    }
    while (firstUnused_ < objects_.size() && !isFree(firstUnused_)) {
        ++firstUnused_;
    }
    std::size_t slot = 0;
    if (!freedSlots_.empty() && freedSlots_.top() < firstUnused_) {
        slot = freedSlots_.top();
        freedSlots_.pop();
    } else if (firstUnused_ < objects_.size()) {
        slot = firstUnused_++;
    } else {
        return; // the table is full
    }
    objects_[slot] = std::move(object);
}

const GdiObject *MetafilePlayer::objectAt(std::uint32_t index) const {
    if (index >= objects_.size() || std::holds_alternative<std::monostate>(objects_[index])) {
        return nullptr;
    }
    return &objects_[index];
}

void MetafilePlayer::selectObject(std::uint32_t index) {
    if ((index & ENHMETA_STOCK_OBJECT) != 0 && !playback_.windowsMetafile) {
        switch (index & ~ENHMETA_STOCK_OBJECT) {
        case WHITE_BRUSH:
        case DC_BRUSH:
            state_.brush = solidBrush(0xFFFFFF);
            break;
        case LTGRAY_BRUSH:
            state_.brush = solidBrush(0xC0C0C0);
            break;
        case GRAY_BRUSH:
            state_.brush = solidBrush(0x808080);
            break;
        case DKGRAY_BRUSH:
            state_.brush = solidBrush(0x404040);
            break;
        case BLACK_BRUSH:
            state_.brush = solidBrush(0x000000);
            break;
        case NULL_BRUSH:
            state_.brush = LogBrush{BS_NULL, 0, 0, {}};
            break;
        case WHITE_PEN:
            state_.pen = LogPen{PS_SOLID, 0, 0xFFFFFF, false, {}};
            break;
        case BLACK_PEN:
        case DC_PEN:
            state_.pen = LogPen{PS_SOLID, 0, 0x000000, false, {}};
            break;
        case NULL_PEN:
            state_.pen = LogPen{PS_NULL, 0, 0, false, {}};
            break;
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            state_.font = stockFont(true);
            break;
        case ANSI_VAR_FONT:
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT:
        case DEFAULT_GUI_FONT:
            state_.font = stockFont(false);
            break;
        case DEFAULT_PALETTE:
            state_.palette.reset();
            break;
        default:
            break;
        }
        return;
    }
    const GdiObject *object = objectAt(index);
    if (object == nullptr) {
        return;
    }
    if (const auto *pen = std::get_if<LogPen>(object)) {
        state_.pen = *pen;
    } else if (const auto *brush = std::get_if<LogBrush>(object)) {
        state_.brush = *brush;
    } else if (const auto *font = std::get_if<LogFont>(object)) {
        state_.font = *font;
    } else if (const auto *palette = std::get_if<LogPalette>(object)) {
        state_.palette = *palette;
    } else if (const auto *region = std::get_if<LogRegion>(object)) {
        selectLogicalClipRegion(region->path);
    }
}

void MetafilePlayer::deleteObject(std::uint32_t index) {
    if (index < objects_.size() && !std::holds_alternative<std::monostate>(objects_[index])) {
        objects_[index] = std::monostate{};
        if (playback_.windowsMetafile && index < firstUnused_) {
            freedSlots_.push(index);
        }
    }
}

void MetafilePlayer::selectPalette(std::uint32_t index) {
    if ((index & ENHMETA_STOCK_OBJECT) != 0) {
        state_.palette.reset();
        return;
    }
    if (const GdiObject *object = objectAt(index)) {
        if (const auto *palette = std::get_if<LogPalette>(object)) {
            state_.palette = *palette;
        }
    }
}

QColor MetafilePlayer::colourOf(std::uint32_t colorRef) const {
    // 0x01000000 | index names an entry of the selected palette.
    if ((colorRef >> 24) == 0x01) {
        const std::uint32_t index = colorRef & 0xFFFF;
        if (state_.palette && index < state_.palette->entries.size()) {
            return QColor::fromRgb(state_.palette->entries[index]);
        }
        return QColor(0, 0, 0);
    }
    return rgbColour(colorRef);
}

const std::vector<QRgb> &MetafilePlayer::paletteColours() const {
    static const std::vector<QRgb> kNone;
    return state_.palette ? state_.palette->entries : kNone;
}

QImage MetafilePlayer::decodeBitmap(ByteReader info, ByteReader bits, bool paletteIndices, bool keepAlpha) {
    const std::optional<QSize> size = dibSize(info, bits, paletteIndices);
    if (!size) {
        return {};
    }
    const auto pixels = static_cast<std::size_t>(size->width()) * static_cast<std::size_t>(size->height());
    if (!spend(100 + pixels / kDecodedPixelsPerUnit)) {
        return {};
    }
    return decodeDib(info, bits, paletteIndices, paletteColours(), keepAlpha);
}

QImage MetafilePlayer::decodePackedBitmap(ByteReader packed, bool paletteIndices) {
    return decodeBitmap(packed, packedDibBits(packed, paletteIndices), paletteIndices);
}

std::shared_ptr<PatternBitmap> MetafilePlayer::pattern(ByteReader info, ByteReader bits,
                                                       bool paletteIndices) {
    const std::optional<QSize> size = dibSize(info, bits, paletteIndices);
    if (!size) {
        return nullptr;
    }
    auto pattern = std::make_shared<PatternBitmap>();
    pattern->info = info;
    pattern->bits = bits;
    pattern->paletteIndices = paletteIndices;
    pattern->size = *size;
    if (paletteIndices) {
        if (!spend(paletteColours().size() / 16)) {
            return nullptr;
        }
        pattern->palette = paletteColours();
    }
    return pattern;
}

const QImage *MetafilePlayer::patternTile(const std::shared_ptr<PatternBitmap> &held) {
    PatternBitmap &pattern = *held;
    if (!pattern.decoded) {
        pattern.decoded = true;
        // The pattern's pixel (0, 0) lies at the painter's origin and repeats
        // from there: what the device can show of it is at most its own
        // area's worth, from where that area begins.
        int x = 0;
        int y = 0;
        int width = pattern.size.width();
        int height = pattern.size.height();
        const QRectF shown = visible_.adjusted(-1, -1, 1, 1);
        const bool bounded = std::isfinite(shown.left()) && std::isfinite(shown.top()) &&
                             std::fabs(shown.left()) < 1e9 && std::fabs(shown.top()) < 1e9;
        if (bounded && shown.width() + 1 < width) {
            x = static_cast<int>(std::floor(shown.left()));
            width = static_cast<int>(std::ceil(shown.width())) + 1;
        }
        if (bounded && shown.height() + 1 < height) {
            y = static_cast<int>(std::floor(shown.top()));
            height = static_cast<int>(std::ceil(shown.height())) + 1;
        }
        pattern.origin = QPoint(x, y);
        const QRect window(x, y, width, height);
        const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        if (tilePixels_ + pixels > kMaxTilePixels) {
            for (const std::weak_ptr<PatternBitmap> &kept : decodedPatterns_) {
                if (const std::shared_ptr<PatternBitmap> other = kept.lock()) {
                    other->tile = QImage();
                    other->decoded = false;
                }
            }
            decodedPatterns_.clear();
            tilePixels_ = 0;
        }
        if (spend(100 + pixels / kDecodedPixelsPerUnit)) {
            pattern.tile =
                decodeDib(pattern.info, pattern.bits, pattern.paletteIndices, pattern.palette, false, window);
            tilePixels_ += pixels;
            decodedPatterns_.push_back(held);
        }
        if (pattern.monochrome && !pattern.tile.isNull()) {
            for (int row = 0; row < pattern.tile.height(); ++row) {
                auto *line = reinterpret_cast<QRgb *>(pattern.tile.scanLine(row));
                for (int column = 0; column < pattern.tile.width(); ++column) {
                    line[column] = line[column] == pattern.zeroEntry ? pattern.textColour : pattern.bkColour;
                }
            }
        }
    }
    return pattern.tile.isNull() ? nullptr : &pattern.tile;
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

// ---- Pens, brushes and the painter -----------------------------------------

bool MetafilePlayer::penVisible() const {
    return (state_.pen.style & PS_STYLE_MASK) != PS_NULL && state_.rop2 != R2_NOP;
}

bool MetafilePlayer::brushVisible(const LogBrush &brush) const {
    if (brush.style == BS_NULL || state_.rop2 == R2_NOP) {
        return false;
    }
    const bool patterned =
        brush.style == BS_PATTERN || brush.style == BS_DIBPATTERN || brush.style == BS_DIBPATTERNPT;
    return !patterned || brush.pattern != nullptr;
}

QPen MetafilePlayer::makePen() const {
    const LogPen &pen = state_.pen;
    QColor colour = colourOf(pen.colour);
    if (state_.rop2 == R2_BLACK) {
        colour = Qt::black;
    } else if (state_.rop2 == R2_WHITE) {
        colour = Qt::white;
    }
    const std::uint32_t style = pen.style & PS_STYLE_MASK;
    const double width = pen.width * penScale();
    // A pen from CREATEPEN is geometric once it is wider than a pixel; an
    // extended pen says which it is.
    const bool geometric = pen.extended ? (pen.style & PS_TYPE_MASK) == PS_GEOMETRIC : width > 1.5;
    QPen result(colour);
    std::vector<double> pattern;
    if (!geometric) {
        result.setCosmetic(true);
        result.setWidthF(1);
        result.setCapStyle(Qt::FlatCap);
        result.setJoinStyle(Qt::MiterJoin);
        switch (style) {
        case PS_DASH:
            pattern = {18, 6};
            break;
        case PS_DOT:
            pattern = {3, 3};
            break;
        case PS_DASHDOT:
            pattern = {9, 6, 3, 6};
            break;
        case PS_DASHDOTDOT:
            pattern = {9, 3, 3, 3, 3, 3};
            break;
        case PS_ALTERNATE:
            pattern = {1, 1};
            break;
        case PS_USERSTYLE:
            pattern = pen.dashes;
            break;
        default:
            break;
        }
    } else {
        const double w = std::clamp(width, 1.0, kMaxPenWidth);
        result.setWidthF(w);
        if (!pen.extended) {
            result.setCapStyle(Qt::RoundCap);
            result.setJoinStyle(Qt::RoundJoin);
        } else {
            const std::uint32_t cap = pen.style & PS_ENDCAP_MASK;
            result.setCapStyle(cap == PS_ENDCAP_SQUARE ? Qt::SquareCap
                               : cap == PS_ENDCAP_FLAT ? Qt::FlatCap
                                                       : Qt::RoundCap);
            const std::uint32_t join = pen.style & PS_JOIN_MASK;
            result.setJoinStyle(join == PS_JOIN_BEVEL   ? Qt::BevelJoin
                                : join == PS_JOIN_MITER ? Qt::MiterJoin
                                                        : Qt::RoundJoin);
            result.setMiterLimit(state_.miterLimit);
            switch (style) {
            case PS_DASH:
                pattern = {3, 1};
                break;
            case PS_DOT:
                pattern = {1, 1};
                break;
            case PS_DASHDOT:
                pattern = {3, 1, 1, 1};
                break;
            case PS_DASHDOTDOT:
                pattern = {3, 1, 1, 1, 1, 1};
                break;
            case PS_USERSTYLE:
                for (double entry : pen.dashes) {
                    pattern.push_back(entry * penScale() / w);
                }
                break;
            default:
                break;
            }
        }
    }
    if (!pattern.empty()) {
        if (pattern.size() % 2 != 0) {
            const std::vector<double> once = pattern;
            pattern.insert(pattern.end(), once.begin(), once.end());
        }
        // Dashes shorter than a pixel would cost without showing.
        double total = 0;
        for (double &dash : pattern) {
            dash = std::isfinite(dash) ? std::clamp(dash, 0.0, 1e6) : 1.0;
            total += dash;
        }
        if (total * result.widthF() >= 1) {
            result.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
        }
    }
    return result;
}

QBrush MetafilePlayer::makeBrush(const LogBrush &brush) {
    QColor colour = colourOf(brush.colour);
    if (state_.rop2 == R2_BLACK) {
        return QBrush(Qt::black);
    }
    if (state_.rop2 == R2_WHITE) {
        return QBrush(Qt::white);
    }
    switch (brush.style) {
    case BS_HATCHED: {
        static constexpr std::array<Qt::BrushStyle, 6> kHatches = {Qt::HorPattern,   Qt::VerPattern,
                                                                   Qt::FDiagPattern, Qt::BDiagPattern,
                                                                   Qt::CrossPattern, Qt::DiagCrossPattern};
        if (brush.hatch < kHatches.size()) {
            return QBrush(colour, kHatches[brush.hatch]);
        }
        return QBrush(colour);
    }
    case BS_PATTERN:
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
        const QImage *tile = brush.pattern ? patternTile(brush.pattern) : nullptr;
        if (tile == nullptr) {
            return QBrush(Qt::NoBrush);
        }
        QBrush result(*tile);
        if (!brush.pattern->origin.isNull()) {
            result.setTransform(
                QTransform::fromTranslate(brush.pattern->origin.x(), brush.pattern->origin.y()));
        }
        return result;
    }
    default:
        return QBrush(colour);
    }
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

std::size_t MetafilePlayer::drawCost(const QPainterPath &shape) const {
    // A call, its segments, and the pixels it can touch.
    const QRectF area = shape.controlPointRect().intersected(universe());
    return 100 + static_cast<std::size_t>(shape.elementCount()) +
           static_cast<std::size_t>(std::max(0.0, area.width()) * std::max(0.0, area.height()) / 16);
}

std::size_t MetafilePlayer::takePoints(std::size_t count) {
    const std::size_t affordable = std::min(count, budget_ / kUnitsPerPoint);
    budget_ -= affordable * kUnitsPerPoint;
    return affordable;
}

int MetafilePlayer::spendOnSegments(const QPainterPath &shape, bool fill, double penWidth) {
    // A stroke costs the pixels along each segment, wider pens their width
    // times that; a fill costs the scan lines each edge crosses. Curves are
    // taken as their control polygons, which are never shorter.
    const QRectF area = visible_.adjusted(-2, -2, 2, 2);
    const double perPixel = std::max(1.0, fill ? 1.0 : penWidth) / kPixelsPerUnit;
    const double available = static_cast<double>(budget_);
    double spent = 0;
    const int count = shape.elementCount();
    QPointF previous;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element &element = shape.elementAt(i);
        const QPointF point(element.x, element.y);
        if (!element.isMoveTo()) {
            QPointF a = previous;
            QPointF b = point;
            double pixels = 0;
            if (fill) {
                const double top = std::max(std::min(a.y(), b.y()), area.top());
                const double bottom = std::min(std::max(a.y(), b.y()), area.bottom());
                pixels = bottom >= top ? bottom - top + 1 : 0;
            } else if (clipSegment(a, b, area)) {
                pixels = std::max(std::fabs(b.x() - a.x()), std::fabs(b.y() - a.y())) + 1;
            }
            spent += pixels * perPixel;
            if (spent > available) {
                budget_ = 0;
                return i;
            }
        }
        previous = point;
    }
    budget_ -= std::min(budget_, static_cast<std::size_t>(spent));
    return count;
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

// ---- Bitmaps ---------------------------------------------------------------

void MetafilePlayer::stretchBlt(double x, double y, double cx, double cy, const QImage &image, QRectF source,
                                std::uint32_t rop, double opacity) {
    if (recording_ || cx == 0 || cy == 0) {
        return;
    }
    applyClip();
    if (image.isNull()) {
        // A transfer without a source: only the brush and the destination take part.
        QPainterPath area;
        area.addRect(QRectF(QPointF(x, y), QPointF(x + cx, y + cy)).normalized());
        const QPainterPath mapped = mapPath(area);
        if (!drawable(mapped) || !spend(drawCost(mapped))) {
            return;
        }
        switch (rop) {
        case BLACKNESS:
            compose(QPainter::CompositionMode_SourceOver);
            painter_.fillPath(mapped, Qt::black);
            break;
        case WHITENESS:
            compose(QPainter::CompositionMode_SourceOver);
            painter_.fillPath(mapped, Qt::white);
            break;
        case DSTINVERT:
            compose(QPainter::RasterOp_NotDestination);
            painter_.fillPath(mapped, Qt::white);
            break;
        case PATINVERT:
            if (brushVisible(state_.brush)) {
                compose(QPainter::RasterOp_SourceXorDestination);
                painter_.fillPath(mapped, makeBrush(state_.brush));
            }
            break;
        case PATCOPY:
            if (brushVisible(state_.brush)) {
                compose(QPainter::CompositionMode_SourceOver);
                painter_.fillPath(mapped, makeBrush(state_.brush));
            }
            break;
        default:
            break;
        }
        compose(QPainter::CompositionMode_SourceOver);
        return;
    }
    if (!spend(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) / 2 +
               100)) {
        return;
    }
    // Negative source sizes mirror; fold them into the destination.
    double dx = x;
    double dy = y;
    double dw = cx;
    double dh = cy;
    if (source.width() < 0) {
        source = QRectF(source.x() + source.width(), source.y(), -source.width(), source.height());
        dx += dw;
        dw = -dw;
    }
    if (source.height() < 0) {
        source = QRectF(source.x(), source.y() + source.height(), source.width(), -source.height());
        dy += dh;
        dh = -dh;
    }
    if (source.width() <= 0 || source.height() <= 0) {
        return;
    }
    // Only the part of the source inside the image is drawn, onto the
    // matching part of the destination.
    const QRectF inside = source.intersected(QRectF(0, 0, image.width(), image.height()));
    if (inside.isEmpty()) {
        return;
    }
    const QRectF unit((inside.x() - source.x()) / source.width(), (inside.y() - source.y()) / source.height(),
                      inside.width() / source.width(), inside.height() / source.height());
    const QTransform placement = QTransform(dw, 0, 0, dh, dx, dy) * logicalToDest();
    if (!finite(placement) || !drawable(placement.map([&] {
            QPainterPath p;
            p.addRect(unit);
            return p;
        }()))) {
        return;
    }
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
    case SRCPAINT:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    case SRCAND:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case SRCINVERT:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case NOTSRCCOPY:
        mode = QPainter::RasterOp_NotSource;
        break;
    case SRCERASE:
        mode = QPainter::RasterOp_SourceAndNotDestination;
        break;
    case NOTSRCERASE:
        mode = QPainter::RasterOp_NotSourceAndNotDestination;
        break;
    case MERGEPAINT:
        mode = QPainter::RasterOp_NotSourceOrDestination;
        break;
    case kRopDestination:
        return;
    default:
        break;
    }
    // Pixels partly transparent blend with what is beneath.
    if (opacity < 1 || (image.hasAlphaChannel() && image.format() == QImage::Format_ARGB32_Premultiplied)) {
        readsDestination_ = true;
    }
    painter_.save();
    painter_.setTransform(placement * base_);
    compose(mode);
    painter_.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter_.drawImage(unit, image, inside);
    painter_.restore();
}

} // namespace metafile
