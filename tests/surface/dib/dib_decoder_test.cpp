/*
 * Checks the decoding of DIB headers and colour tables, and the little-endian reader such decoding
 * needs. The reader tests cover two kinds: a strict one that throws through a given function when
 * data runs out, and a lenient one that yields zeros and empty parts. The decoder tests build
 * blocks with ByteWriter, wrap them in a MemoryByteSource and call readDibHeader first, then
 * readDibTables with the header it returned. That second call can still fill in the header's
 * masks, and it reports where the tables end.
 */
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

// Passing this function makes a ByteReader strict; a reader built without one is lenient. It must
// not return, since the failed read has no value to give back.
[[noreturn]] void throwShort() { throw EReadError(); }

TEST(ByteReader, ReadsLittleEndianNumbersInOrderAndAtOffsets) {
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0xFF, 0xFF, 0xFF, 0xFF};
    ByteReader reader(bytes, throwShort);
    EXPECT_EQ(reader.u8(), 0x01);
    EXPECT_EQ(reader.u16(), 0x0302);
    EXPECT_EQ(reader.u16(), 0x0504);
    EXPECT_EQ(reader.i32(), -1);
    EXPECT_EQ(reader.remaining(), 0U);
    // Reads at an offset do not depend on the position, so they still work once the sequence is
    // used up.
    EXPECT_EQ(reader.u32At(1), 0x05040302U);
    EXPECT_EQ(reader.u16At(7), 0xFFFF);
}

TEST(ByteReader, AReadPastTheEndThrowsTheFormatsExceptionAndConsumesNothing) {
    const Bytes bytes = {1, 2, 3};
    // In the case that wraps, 1 plus the largest 64-bit number is 0, so a bounds check on the
    // plain sum would let the read through.
    const std::vector<std::pair<const char *, std::function<void(ByteReader &)>>> reads = {
        {"U32 of 3 bytes", [](ByteReader &r) { (void)r.u32(); }},
        {"U16 after 2 bytes",
         [](ByteReader &r) {
             r.skip(2);
             (void)r.u16();
         }},
        {"Bytes one too many", [](ByteReader &r) { (void)r.bytes(4); }},
        {"U16At the last byte", [](ByteReader &r) { (void)r.u16At(2); }},
        {"U8At an offset that wraps", [](ByteReader &r) { (void)r.bytesAt(1, ~std::uint64_t{0}); }},
        {"Seek past the end", [](ByteReader &r) { r.seek(4); }},
    };
    for (const auto &[name, read] : reads) {
        SCOPED_TRACE(name);
        ByteReader reader(bytes, throwShort);
        EXPECT_THROW(read(reader), EReadError);
        // The bound is 2 because one case skips two bytes before its failing read.
        EXPECT_LE(reader.position(), 2U);
    }
}

TEST(ByteReader, ALenientReaderReadsZeroAndEmptyPartsPastTheEnd) {
    const Bytes bytes = {0x01, 0x02, 0x03};
    const ByteReader reader(bytes);
    EXPECT_EQ(reader.u16At(1), 0x0302);
    // One byte is left at offset 2, yet the result is 0 and not 0x03: a number that is cut short
    // is dropped whole.
    EXPECT_EQ(reader.u16At(2), 0U);
    EXPECT_EQ(reader.u32At(0), 0U);
    EXPECT_EQ(reader.i16At(~std::uint64_t{0}), 0);
    EXPECT_EQ(reader.f32At(3), 0.0F);
    EXPECT_TRUE(reader.bytesAt(1, 3).empty());
    EXPECT_EQ(reader.partAt(1, 3).size(), 0U);
    EXPECT_EQ(reader.from(3).size(), 0U);
    EXPECT_EQ(reader.from(4).size(), 0U);

    ByteReader sequence(bytes);
    EXPECT_EQ(sequence.u16(), 0x0201);
    // The single byte left is too short for the number, but it is used up all the same, so nothing
    // remains.
    EXPECT_EQ(sequence.u16(), 0U);
    EXPECT_EQ(sequence.remaining(), 0U);
    // A lenient seek past the end stops at the end, where a strict one throws.
    sequence.seek(9);
    EXPECT_EQ(sequence.position(), bytes.size());
    EXPECT_EQ(sequence.remaining(), 0U);
}

TEST(ByteReader, APartReadsOnlyItsOwnBytesAndKeepsItsReadersKind) {
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const ByteReader strict(bytes, throwShort);
    const ByteReader part = strict.partAt(1, 2);
    EXPECT_EQ(part.u16At(0), 0x0302);
    // The byte 0x04 follows in the parent's data, but the part ends after two bytes and, like its
    // parent, throws.
    EXPECT_THROW((void)part.u8At(2), EReadError);
    EXPECT_THROW((void)strict.partAt(5, 2), EReadError);
    EXPECT_THROW((void)strict.from(7), EReadError);
    EXPECT_EQ(strict.from(4).u16At(0), 0x0605);

    const ByteReader lenient = ByteReader(bytes).partAt(1, 2);
    EXPECT_EQ(lenient.u8At(2), 0U);
    EXPECT_EQ(lenient.u16At(1), 0U);
}

// An information header of `size` bytes at offset `at` of a block: the
// fields of BITMAPINFOHEADER as far as the size reaches, then three masks.
Bytes infoHeaderAt(std::size_t at, std::uint32_t size, std::uint16_t bits, std::uint32_t compression,
                   std::uint32_t coloursUsed) {
    ByteWriter out;
    // Filler in front of the header, so that a decoder ignoring the offset would read a wrong
    // header size.
    for (std::size_t i = 0; i < at; ++i) {
        out.u8(0xEE);
    }
    ByteWriter fields;
    fields.u32(size);
    fields.i32(5);  // width
    fields.i32(-3); // height
    fields.u16(1);  // planes
    fields.u16(bits);
    fields.u32(compression);
    fields.u32(77); // image size
    fields.i32(2835);
    fields.i32(-1);
    fields.u32(coloursUsed);
    fields.u32(9); // colours important
    fields.u32(0xF800);
    fields.u32(0x07E0);
    fields.u32(0x001F);
    Bytes header = fields.take();
    // Cuts or pads the header to the size it states. The fields written take 52 bytes: 40 leaves
    // out the masks, 44 keeps the first, and 124 adds 72 zero bytes.
    header.resize(size, 0);
    out.bytes(header);
    return out.take();
}

TEST(DibDecoder, ReadsEachFormOfTheInformationHeaderWhereverTheBlockPutsIt) {
    struct Case {
        const char *name;
        std::uint32_t size;
        std::int32_t height;
        std::array<std::uint32_t, 3> masks;
    };
    // At 10 bytes only the low half of the height -3 is left, 0xFFFD. The missing upper half reads
    // as 0, so the height comes out as 65533.
    for (const Case &c :
         {Case{"BITMAPINFOHEADER", 40, -3, {}}, Case{"V2: masks inside", 52, -3, {0xF800, 0x07E0, 0x001F}},
          Case{"V5: masks inside", 124, -3, {0xF800, 0x07E0, 0x001F}},
          Case{"44 bytes: the first mask only", 44, -3, {0xF800, 0, 0}},
          Case{"OS/2 2.x of 16 bytes: planes, bits, the rest 0", 16, -3, {}},
          Case{"10 bytes: the height cut to two bytes", 10, 0xFFFD, {}}}) {
        SCOPED_TRACE(c.name);
        const Bytes block = infoHeaderAt(7, c.size, 16, BI_BITFIELDS, 0);
        MemoryByteSource source(block);
        const DibHeader h = readDibHeader(source, 7);
        EXPECT_EQ(h.headerSize, c.size);
        EXPECT_FALSE(h.core);
        EXPECT_EQ(h.width, 5);
        EXPECT_EQ(h.height, c.height);
        // A field counts only if the header reaches its end: planes end at byte 14, bits per pixel
        // at 16 and compression at 20.
        EXPECT_EQ(h.planes, c.size >= 14 ? 1 : 0);
        EXPECT_EQ(h.bitsPerPixel, c.size >= 16 ? 16 : 0);
        EXPECT_EQ(h.compression, c.size >= 20 ? BI_BITFIELDS : BI_RGB);
        EXPECT_EQ(h.imageSize, c.size >= 40 ? 77U : 0U);
        EXPECT_EQ(h.masks, c.masks);
    }
}

TEST(DibDecoder, ReadsTheCoreHeaderWithUnsignedSixteenBitSizes) {
    ByteWriter out;
    out.u32(kBitmapCoreHeaderSize);
    out.u16(0xFFFF); // width
    // As a signed 16-bit number this would be -32768 and would look like a top-down image.
    out.u16(0x8000); // height: rows are always bottom-up
    out.u16(1);
    out.u16(8);
    const Bytes block = out.take();
    MemoryByteSource source(block);
    const DibHeader h = readDibHeader(source, 0);
    EXPECT_TRUE(h.core);
    EXPECT_EQ(h.width, 0xFFFF);
    EXPECT_EQ(h.height, 0x8000);
    EXPECT_EQ(h.bitsPerPixel, 8);
}

TEST(DibDecoder, AHeaderLongerThanTheDataIsAReadError) {
    Bytes block = infoHeaderAt(0, 124, 24, BI_RGB, 0);
    // One byte short of the 124 that the header states. The core header below has 11 of its 12
    // bytes.
    block.resize(123);
    MemoryByteSource source(block);
    EXPECT_THROW((void)readDibHeader(source, 0), EReadError);
    Bytes core = {12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 8};
    MemoryByteSource coreSource(core);
    EXPECT_THROW((void)readDibHeader(coreSource, 0), EReadError);
}

TEST(DibDecoder, MasksFollowOnlyA40ByteHeaderAndTheTableFollowsThem) {
    for (const std::uint32_t size : {40U, 56U}) {
        SCOPED_TRACE(size);
        ByteWriter out;
        out.bytes(infoHeaderAt(0, size, 16, BI_BITFIELDS, 1));
        out.u32(0x7C00); // after a 40-byte header: the masks
        out.u32(0x03E0);
        out.u32(0x001F);
        out.u32(0); // the one colour used
        const Bytes block = out.take();
        MemoryByteSource source(block);
        // Not const, because readDibTables stores the masks that follow a 40-byte header in it.
        DibHeader h = readDibHeader(source, 0);
        const DibTables tables = readDibTables(source, 0, h);
        if (size == 40) {
            EXPECT_EQ(h.masks, (std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}));
            EXPECT_EQ(tables.end, 40U + 12 + 4); // one colour used, not kept above 8 bits
        } else {
            // A 56-byte header has its masks inside, at bytes 40 to 51. The 0x7C00 after it is
            // then taken as the one table entry, and the masks stay as they were.
            EXPECT_EQ(h.masks, (std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}));
            EXPECT_EQ(tables.end, 56U + 4);
        }
        EXPECT_TRUE(tables.colourTable.empty());
    }
}

TEST(DibDecoder, TheColourTableKeeps256EntriesButMustBeThereWhole) {
    ByteWriter out;
    out.bytes(infoHeaderAt(0, 40, 8, BI_RGB, 300));
    for (unsigned i = 0; i < 300; ++i) {
        // The cast wraps after 255, so entry 256 starts with 0 again. Entry 255 is the last one
        // kept.
        out.u8(static_cast<std::uint8_t>(i));
        out.u8(1);
        out.u8(2);
        out.u8(3);
    }
    Bytes block = out.take();
    {
        MemoryByteSource source(block);
        DibHeader h = readDibHeader(source, 0);
        const DibTables tables = readDibTables(source, 0, h);
        ASSERT_EQ(tables.colourTable.size(), 256U);
        // The fourth byte is 3 in the data but comes out as 0.
        EXPECT_EQ(tables.colourTable[255], (RgbQuad{255, 1, 2, 0}));
        // The end counts all 300 stated entries, 40 + 1200 = 1240, although 256 are kept.
        EXPECT_EQ(tables.end, 40U + 300 * 4);
    }
    // Removes the last byte of entry 299. That entry would be dropped anyway, but the read must
    // still fail.
    block.pop_back();
    MemoryByteSource source(block);
    DibHeader h = readDibHeader(source, 0);
    EXPECT_THROW((void)readDibTables(source, 0, h), EReadError);
}

} // namespace
