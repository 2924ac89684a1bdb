#pragma once

// A clip path kept as the device pixels it lets through. Qt rasterises a path
// clip again whenever it re-applies the clip (as it does around each piece of
// text drawn under a scaling or turning transform), at the cost of filling the
// whole path each time; the same pixels held as rectangles cost only their
// rectangles to re-apply.

#include <QPainterPath>
#include <QRect>
#include <QRegion>
#include <QTransform>

#include <cstddef>
#include <optional>

namespace metafile {

// The pixels of `area` (device coordinates) that a painter without
// antialiasing lets through once it clips to `path` drawn with `transform`;
// none when the mask to find them cannot be had.
[[nodiscard]] std::optional<QRegion> clipPathPixels(const QPainterPath &path, const QTransform &transform,
                                                    const QRect &area);

// The pixels of `image` (8-bit alpha, or 32-bit with the alpha in the top
// byte) whose alpha is not 0, as banded rectangles placed at `origin`.
[[nodiscard]] QRegion paintedPixels(const QImage &image, QPoint origin);

// The scan lines the rasteriser walks for the path's edges, inside the device
// or not: what rasterising it as a clip costs, in rows of one edge.
[[nodiscard]] std::size_t clipPathRows(const QPainterPath &path, const QTransform &transform);

// The device pixels a clip path can reach within `area`: what finding its
// pixels costs.
[[nodiscard]] QRect clipPathBounds(const QPainterPath &path, const QTransform &transform, const QRect &area);

} // namespace metafile
