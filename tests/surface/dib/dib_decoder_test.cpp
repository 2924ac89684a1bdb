#include "surface/dib/dib_decoder.h"

#include "rtl/exceptions.h"
#include "surface/dib/dib_format.h"
#include "surface/dib/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Short() { throw EReadError(); }

TEST(ByteReader, ReadsLittleEndianNumbersInOrderAndAtOffsets) {
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0xFF, 0xFF, 0xFF, 0xFF};
    ByteReader reader(bytes, Short);
    EXPECT_EQ(reader.U8(), 0x01);
    EXPECT_EQ(reader.U16(), 0x0302);
    EXPECT_EQ(reader.U16(), 0x0504);
    EXPECT_EQ(reader.I32(), -1);
    EXPECT_EQ(reader.Remaining(), 0U);
    EXPECT_EQ(reader.U32At(1), 0x05040302U);
    EXPECT_EQ(reader.U16At(7), 0xFFFF);
}

TEST(ByteReader, AReadPastTheEndThrowsTheFormatsExceptionAndConsumesNothing) {
    const Bytes bytes = {1, 2, 3};
    const std::vector<std::pair<const char *, std::function<void(ByteReader &)>>> reads = {
        {"U32 of 3 bytes", [](ByteReader &r) { (void)r.U32(); }},
        {"U16 after 2 bytes",
         [](ByteReader &r) {
             r.Skip(2);
             (void)r.U16();
         }},
        {"Bytes one too many", [](ByteReader &r) { (void)r.Bytes(4); }},
        {"U16At the last byte", [](ByteReader &r) { (void)r.U16At(2); }},
        {"U8At an offset that wraps", [](ByteReader &r) { (void)r.BytesAt(1, ~std::uint64_t{0}); }},
        {"Seek past the end", [](ByteReader &r) { r.Seek(4); }},
    };
    for (const auto &[name, read] : reads) {
        SCOPED_TRACE(name);
        ByteReader reader(bytes, Short);
        EXPECT_THROW(read(reader), EReadError);
        EXPECT_LE(reader.Position(), 2U);
    }
}

// An information header of `size` bytes at offset `at` of a block: the
// fields of BITMAPINFOHEADER as far as the size reaches, then three masks.
Bytes InfoHeaderAt(std::size_t at, std::uint32_t size, std::uint16_t bits, std::uint32_t compression,
                   std::uint32_t coloursUsed) {
    ByteWriter out;
    for (std::size_t i = 0; i < at; ++i) {
        out.U8(0xEE);
    }
    ByteWriter fields;
    fields.U32(size);
    fields.I32(5);  // width
    fields.I32(-3); // height
    fields.U16(1);  // planes
    fields.U16(bits);
    fields.U32(compression);
    fields.U32(77); // image size
    fields.I32(2835);
    fields.I32(-1);
    fields.U32(coloursUsed);
    fields.U32(9); // colours important
    fields.U32(0xF800);
    fields.U32(0x07E0);
    fields.U32(0x001F);
    Bytes header = fields.Take();
    header.resize(size, 0);
    out.Bytes(header);
    return out.Take();
}

TEST(DibDecoder, ReadsEachFormOfTheInformationHeaderWhereverTheBlockPutsIt) {
    struct Case {
        const char *name;
        std::uint32_t size;
        std::int32_t height;
        std::array<std::uint32_t, 3> masks;
    };
    for (const Case &c :
         {Case{"BITMAPINFOHEADER", 40, -3, {}}, Case{"V2: masks inside", 52, -3, {0xF800, 0x07E0, 0x001F}},
          Case{"V5: masks inside", 124, -3, {0xF800, 0x07E0, 0x001F}},
          Case{"44 bytes: the first mask only", 44, -3, {0xF800, 0, 0}},
          Case{"OS/2 2.x of 16 bytes: planes, bits, the rest 0", 16, -3, {}},
          Case{"10 bytes: the height cut to two bytes", 10, 0xFFFD, {}}}) {
        SCOPED_TRACE(c.name);
        const Bytes block = InfoHeaderAt(7, c.size, 16, kBiBitfields, 0);
        MemoryByteSource source(block);
        const DibHeader h = ReadDibHeader(source, 7);
        EXPECT_EQ(h.HeaderSize, c.size);
        EXPECT_FALSE(h.Core);
        EXPECT_EQ(h.Width, 5);
        EXPECT_EQ(h.Height, c.height);
        EXPECT_EQ(h.Planes, c.size >= 14 ? 1 : 0);
        EXPECT_EQ(h.BitsPerPixel, c.size >= 16 ? 16 : 0);
        EXPECT_EQ(h.Compression, c.size >= 20 ? kBiBitfields : kBiRgb);
        EXPECT_EQ(h.ImageSize, c.size >= 40 ? 77U : 0U);
        EXPECT_EQ(h.Masks, c.masks);
    }
}

TEST(DibDecoder, ReadsTheCoreHeaderWithUnsignedSixteenBitSizes) {
    ByteWriter out;
    out.U32(kBitmapCoreHeaderSize);
    out.U16(0xFFFF); // width
    out.U16(0x8000); // height: rows are always bottom-up
    out.U16(1);
    out.U16(8);
    const Bytes block = out.Take();
    MemoryByteSource source(block);
    const DibHeader h = ReadDibHeader(source, 0);
    EXPECT_TRUE(h.Core);
    EXPECT_EQ(h.Width, 0xFFFF);
    EXPECT_EQ(h.Height, 0x8000);
    EXPECT_EQ(h.BitsPerPixel, 8);
}

TEST(DibDecoder, AHeaderLongerThanTheDataIsAReadError) {
    Bytes block = InfoHeaderAt(0, 124, 24, kBiRgb, 0);
    block.resize(123);
    MemoryByteSource source(block);
    EXPECT_THROW((void)ReadDibHeader(source, 0), EReadError);
    Bytes core = {12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 8};
    MemoryByteSource coreSource(core);
    EXPECT_THROW((void)ReadDibHeader(coreSource, 0), EReadError);
}

TEST(DibDecoder, MasksFollowOnlyA40ByteHeaderAndTheTableFollowsThem) {
    for (const std::uint32_t size : {40U, 56U}) {
        SCOPED_TRACE(size);
        ByteWriter out;
        out.Bytes(InfoHeaderAt(0, size, 16, kBiBitfields, 1));
        out.U32(0x7C00); // after a 40-byte header: the masks
        out.U32(0x03E0);
        out.U32(0x001F);
        out.U32(0); // the one colour used
        const Bytes block = out.Take();
        MemoryByteSource source(block);
        DibHeader h = ReadDibHeader(source, 0);
        const DibTables tables = ReadDibTables(source, 0, h);
        if (size == 40) {
            EXPECT_EQ(h.Masks, (std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}));
            EXPECT_EQ(tables.End, 40U + 12 + 4); // one colour used, not kept above 8 bits
        } else {
            EXPECT_EQ(h.Masks, (std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}));
            EXPECT_EQ(tables.End, 56U + 4);
        }
        EXPECT_TRUE(tables.ColourTable.empty());
    }
}

TEST(DibDecoder, TheColourTableKeeps256EntriesButMustBeThereWhole) {
    ByteWriter out;
    out.Bytes(InfoHeaderAt(0, 40, 8, kBiRgb, 300));
    for (unsigned i = 0; i < 300; ++i) {
        out.U8(static_cast<std::uint8_t>(i));
        out.U8(1);
        out.U8(2);
        out.U8(3);
    }
    Bytes block = out.Take();
    {
        MemoryByteSource source(block);
        DibHeader h = ReadDibHeader(source, 0);
        const DibTables tables = ReadDibTables(source, 0, h);
        ASSERT_EQ(tables.ColourTable.size(), 256U);
        EXPECT_EQ(tables.ColourTable[255], (RgbQuad{255, 1, 2, 0}));
        EXPECT_EQ(tables.End, 40U + 300 * 4);
    }
    block.pop_back();
    MemoryByteSource source(block);
    DibHeader h = ReadDibHeader(source, 0);
    EXPECT_THROW((void)ReadDibTables(source, 0, h), EReadError);
}

} // namespace
