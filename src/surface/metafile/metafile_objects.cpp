#include "surface/metafile/metafile_player.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"

#include <QBrush>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

// The object table and the drawing tools made of its objects: pens, brushes,
// palettes, and the colours they give.

namespace metafile {

namespace {

QColor rgbColour(std::uint32_t colorRef) {
    return {static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
            static_cast<int>((colorRef >> 16) & 0xFF)};
}

// The dashes and gaps of a styled pen: a cosmetic pen's in pixels, a
// geometric pen's in pen widths.
struct DashStyle {
    std::uint32_t style;
    std::array<double, 6> lengths;
    std::size_t count;
};

constexpr std::array<DashStyle, 5> kCosmeticDashes{{
    {PS_DASH, {18, 6}, 2},
    {PS_DOT, {3, 3}, 2},
    {PS_DASHDOT, {9, 6, 3, 6}, 4},
    {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3}, 6},
    {PS_ALTERNATE, {1, 1}, 2},
}};

constexpr std::array<DashStyle, 4> kGeometricDashes{{
    {PS_DASH, {3, 1}, 2},
    {PS_DOT, {1, 1}, 2},
    {PS_DASHDOT, {3, 1, 1, 1}, 4},
    {PS_DASHDOTDOT, {3, 1, 1, 1, 1, 1}, 6},
}};

// The style's pattern in the table; none for a solid (or unknown) style.
template <std::size_t N>
std::vector<double> dashesOf(const std::array<DashStyle, N> &table, std::uint32_t style) {
    for (const DashStyle &entry : table) {
        if (entry.style == style) {
            return {entry.lengths.begin(), entry.lengths.begin() + static_cast<std::ptrdiff_t>(entry.count)};
        }
    }
    return {};
}

// Gives the pen the pattern, repeated once when its count is odd (so that
// dashes and gaps alternate); none when the whole pattern is shorter than a
// pixel, which would cost without showing.
void setDashes(QPen &pen, std::vector<double> pattern) {
    if (pattern.size() % 2 != 0) {
        const std::vector<double> once = pattern;
        pattern.insert(pattern.end(), once.begin(), once.end());
    }
    double total = 0;
    for (double &dash : pattern) {
        dash = std::isfinite(dash) ? std::clamp(dash, 0.0, 1e6) : 1.0;
        total += dash;
    }
    if (total * pen.widthF() >= 1) {
        pen.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
    }
}

} // namespace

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
        pattern = style == PS_USERSTYLE ? pen.dashes : dashesOf(kCosmeticDashes, style);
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
            if (style == PS_USERSTYLE) {
                for (double entry : pen.dashes) {
                    pattern.push_back(entry * penScale() / w);
                }
            } else {
                pattern = dashesOf(kGeometricDashes, style);
            }
        }
    }
    if (!pattern.empty()) {
        setDashes(result, std::move(pattern));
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

} // namespace metafile
