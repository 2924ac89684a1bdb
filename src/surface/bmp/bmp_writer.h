#pragma once

// Writing a TBitmap as a BMP file.
//
// A bitmap that still holds the run-length-encoded file it was read from is
// written as that file, byte for byte; an empty bitmap as nothing at all;
// any other in its own layout (bits per pixel, compression, masks, colour
// table, row order) behind the 40-byte Windows header, or the 12-byte OS/2
// header when it was read from an OS/2 file.
//
// The counts in the header always describe what is written, so that the
// file reads back to the same picture: the header size and the pixel offset
// count the colour-table entries actually written (at most 256, no more than
// colours used when that is set), colours used is that number of entries, and
// 0 above 8 bits per pixel, where no table is written.

#include "surface/dib/byte_source.h"

#include <cstdint>
#include <vector>

class TBitmap;

// Writes the file into `sink`; the pixels go straight from the bitmap.
void writeBmp(const TBitmap &bitmap, ByteSink &sink);

[[nodiscard]] std::vector<std::uint8_t> encodeBmp(const TBitmap &bitmap);
