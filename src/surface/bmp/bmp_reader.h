#pragma once

// Reading a BMP file into a TBitmap.
//
// Accepted: 1, 4, 8, 16, 24 and 32 bits per pixel; the 12-byte OS/2 header
// with 3-byte colour entries; the Windows header of 40 bytes and of any other
// length (52, 56, 108, 124; a shorter one, the OS/2 2.x form, holds only its
// leading fields and the rest reads as 0); uncompressed pixels, bit fields at
// 16 and 32 bits per pixel with the file's masks (after a 40-byte header,
// inside any longer one as far as it reaches), and run-length encoding (RLE8
// at 8, RLE4 at 4 bits per pixel, bottom-up only).
//
// Pixels that a file does not supply, because it ends inside its pixel data
// or because its image size says fewer bytes, or that run-length data skip or
// never reach, hold zero bytes: colour-table entry 0 in a file with a table,
// black otherwise and in a run-length-encoded picture.
//
// Memory: the pixels are read from the source straight into the bitmap, and
// a run-length-encoded file is kept whole beside its decoded picture. A
// picture always has its full size, but pages of it that the file does not
// supply take no memory until they are drawn on, so a small file with a large
// header costs little; pixels that would need more memory than there is fail
// with ENOMEM before anything is allocated.

#include "surface/dib/byte_source.h"

#include <cstdint>
#include <memory>
#include <span>

class TBitmap;

struct BmpReadLimits {
    // Bytes the pixels of one picture may take; 0 means what the machine
    // can give at the time of reading (availableMemory, asked only for large pictures).
    std::uint64_t memoryLimit = 0;
};

// Reads the whole file. Failures: EReadError "Stream read error" when the file
// is shorter than its headers or tables; EInvalidGraphic "Bitmap image is not
// valid" for anything not accepted above; EOSError with ENOMEM when the
// pixels need more memory than there is.
[[nodiscard]] std::unique_ptr<TBitmap> readBmp(ByteSource &source, const BmpReadLimits &limits = {});
[[nodiscard]] std::unique_ptr<TBitmap> readBmp(std::span<const std::uint8_t> bytes,
                                               const BmpReadLimits &limits = {});
