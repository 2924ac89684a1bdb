#pragma once

// PNG-coded icon images. Before Qt's PNG decoder sees an image, its chunks are
// walked here: only the chunks that make the pixels are passed on, and an
// image with a chunk that claims more bytes than the entry holds is not
// decoded at all, so that no length field can make the decoder allocate or
// inflate more than the entry's own size justifies.

#include <QImage>

#include <cstdint>
#include <span>
#include <vector>

struct PngHeader {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint8_t bitDepth = 0;
};

struct PngPixelChunks {
    PngHeader header;
    std::vector<std::uint8_t> bytes; // the signature and the chunks kept, each whole
};

// The image with its ancillary chunks left out, except tRNS (transparency),
// which changes the pixels; text (tEXt, zTXt, iTXt), profiles and the rest
// change nothing that is drawn. Fails with EInvalidGraphic "Icon image is not
// valid" when the signature is missing, IHDR is not the first chunk with its
// 13 bytes, or a chunk's length passes the end of the image or 2^31 - 1. The
// walk ends at IEND or at the end of the image.
[[nodiscard]] PngPixelChunks pngPixelChunksOf(std::span<const std::uint8_t> image);

// The image decoded, premultiplied ARGB. Fails as pngPixelChunksOf, and when
// the image is larger than kMaxIconImageSide on either side or refused by
// Qt's decoder, whose allocation is bounded by what the image's own size needs.
[[nodiscard]] QImage decodeIconPng(std::span<const std::uint8_t> image);
