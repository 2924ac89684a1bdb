#include "surface/metafile/metafile_player.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"

#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

// The work budget: what drawing costs (points held, pixels along lines and
// edges as far as the device shows them), charged before it is drawn.

namespace metafile {

namespace {

// Every point of a shape costs something before it is drawn (the path that
// holds it), so that a record of millions of points stops at the budget
// before it has taken the memory for them.
constexpr std::size_t kUnitsPerPoint = 8;

// Lines and edges cost the pixels they cross, four to a unit; decoding a
// bitmap the pixels it makes, eight to a unit.
constexpr double kPixelsPerUnit = 4;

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

} // namespace

bool MetafilePlayer::spend(std::size_t units) {
    if (units >= budget_) {
        budget_ = 0;
        return false;
    }
    budget_ -= units;
    return true;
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

} // namespace metafile
