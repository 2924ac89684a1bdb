#pragma once

// Device-independent bitmaps inside metafile records (bitmap copies and
// pattern brushes), decoded into images to draw.

#include "surface/metafile/metafile_bytes.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

namespace metafile {

// Bitmaps larger than this are not decoded: a record cannot make the player
// allocate more than a bounded amount, however small the file.
inline constexpr std::int64_t kMaxDibPixels = 16LL * 1024 * 1024;

// `info` holds the header and colour table, `bits` the pixel rows. With
// `paletteIndices` (DIB_PAL_COLORS) the colour table holds 16-bit indices into
// `palette`. With `keepAlpha` a 32-bit bitmap keeps its fourth byte as
// premultiplied alpha. A bitmap that is malformed, too large or in a
// compression the player does not take gives a null image. With `window`
// only that part of the top-down image is decoded, wrapping around its right
// and bottom edges as a tiled pattern does; the window is cut to the image's
// size.
[[nodiscard]] QImage decodeDib(ByteReader info, ByteReader bits, bool paletteIndices,
                               const std::vector<QRgb> &palette, bool keepAlpha = false,
                               std::optional<QRect> window = std::nullopt);

// The size decodeDib would give, or none when it would give a null image
// (short of memory aside). Reads the header only.
[[nodiscard]] std::optional<QSize> dibSize(ByteReader info, ByteReader bits, bool paletteIndices);

// Whether the rows run from the top down (a negative height), so that source
// rectangles count rows from the top rather than from the bottom.
[[nodiscard]] bool dibTopDown(ByteReader info);

// A bitmap record's source rectangle in the decoded image's rows (top down):
// the record counts rows from the bottom of a bottom-up bitmap, and from scan
// line startScan when the bits begin there.
[[nodiscard]] QRectF dibSourceRect(ByteReader info, int imageHeight, double x, double y, double width,
                                   double height, double startScan = 0);

// Header, colour table and bits in one block, as Windows metafile records and
// pattern brushes hold them: the bits, and the whole block decoded.
[[nodiscard]] ByteReader packedDibBits(ByteReader packed, bool paletteIndices);
[[nodiscard]] QImage decodePackedDib(ByteReader packed, bool paletteIndices,
                                     const std::vector<QRgb> &palette);

} // namespace metafile
