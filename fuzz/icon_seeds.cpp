// Writes the seed inputs of icon_fuzzer: BMP-coded images of each depth,
// PNG-coded ones with and without text chunks, and the hostile forms of each:
// a PNG whose text chunk claims 2^31 - 1 bytes, images cut short, a directory
// longer than the file.

#include "support/icon_test_files.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using icontest::Bytes;
using icontest::pngChunk;

// A 16 x 16 BMP-coded image: header, a grey colour table at 8 bits or fewer,
// a pattern of pixels and an AND mask with a diagonal cut out.
Bytes dib(unsigned bits) {
    constexpr int kSide = 16;
    ByteWriter b;
    icontest::putIconInfoHeader(b, kSide, kSide, static_cast<std::uint16_t>(bits));
    if (bits <= 8) {
        for (unsigned i = 0; i < (1U << bits); ++i) {
            const auto grey = static_cast<std::uint8_t>(i * 255 / ((1U << bits) - 1));
            b.bytes(std::array<std::uint8_t, 4>{grey, grey, grey, 0});
        }
    }
    const std::size_t stride = (std::size_t{kSide} * bits + 31) / 32 * 4;
    for (std::size_t i = 0; i < stride * kSide; ++i) {
        b.u8(static_cast<std::uint8_t>(i * 37 + 11));
    }
    for (int y = 0; y < kSide; ++y) {
        b.bytes(std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(0x80U >> (y % 8)), 0, 0, 0});
    }
    return b.take();
}

// The chunk right after IHDR, where text chunks stand.
Bytes withChunk(Bytes image, const Bytes &extra) {
    image.insert(image.begin() + 33, extra.begin(), extra.end());
    return image;
}

// An icon of 32-bit images, each as wide and high as its side says.
Bytes ico(const std::vector<std::pair<std::uint8_t, Bytes>> &images) {
    std::vector<icontest::IcoImage> entries;
    entries.reserve(images.size());
    for (const auto &[side, data] : images) {
        entries.push_back({side, side, 32, data});
    }
    return icontest::buildIco(entries);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    QImage picture(20, 12, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixel(x, y, qRgba(x * 12, y * 20, 128, (x + y) % 2 == 0 ? 255 : 90));
        }
    }
    const Bytes plain = icontest::pngBytes(picture);
    // 8 bytes of signature and 25 of IHDR, then a text chunk that says it
    // holds 2^31 - 1 bytes: 79 bytes with the icon's header and directory.
    auto textBomb = [&](const char *type) {
        Bytes entry(plain.begin(), plain.begin() + 33);
        const Bytes claim = pngChunk(type, {'T', 'i', 't', 'l', 'e', 0, 'x'}, 0x7FFFFFFF);
        entry.insert(entry.end(), claim.begin(), claim.end() - 4);
        entry.resize(79 - 22, 0);
        return ico({{20, entry}});
    };
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"bmp1", ico({{16, dib(1)}})},
        {"bmp4", ico({{16, dib(4)}})},
        {"bmp8", ico({{16, dib(8)}})},
        {"bmp24", ico({{16, dib(24)}})},
        {"bmp32-and-png", ico({{16, dib(32)}, {32, plain}})},
        {"png", ico({{20, plain}})},
        {"png-text", ico({{20, withChunk(plain, pngChunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'r'}, 7))}})},
        {"png-ztxt",
         ico({{20, withChunk(plain, pngChunk("zTXt", {'C', 0, 0, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1}, 11))}})},
        {"png-itxt", ico({{20, withChunk(plain, pngChunk("iTXt", {'T', 0, 0, 0, 0, 0, 'r'}, 7))}})},
        {"png-text-2g", textBomb("tEXt")},
        {"png-ztxt-2g", textBomb("zTXt")},
        {"png-itxt-2g", textBomb("iTXt")},
        {"png-cut",
         ico({{20, Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 2))}})},
        {"default", Bytes{0, 0, 0, 0, 0, 0}},
        {"directory-past-end", Bytes{0, 0, 1, 0, 0xFF, 0xFF, 16, 16, 0, 0, 1, 0, 32, 0}},
    };
    for (const auto &[name, bytes] : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + name + ".ico", std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
