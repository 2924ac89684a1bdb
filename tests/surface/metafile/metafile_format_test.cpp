// Recognising and checking metafiles: which content is an enhanced metafile,
// which a placeable Windows metafile, what fails with which message, and the
// sizes they report.

#include "support/bmp_test_files.h"
#include "support/metafile_test_writer.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/wmf_format.h"

#include "rtl/exceptions.h"
#include "surface/files/picture_io.h"
#include "surface/metafile/metafile.h"
#include "surface/picture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <ostream>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

using metafile_test::EmfWriter;
using metafile_test::putU32;
using metafile_test::setU32;
using metafile_test::WmfWriter;
using namespace metafile;

namespace {

// Builds small metafiles in memory, damages a chosen field and checks what
// TMetafile::loadFromBytes makes of the bytes. A table of named cases runs through loadFailure,
// which turns the exception into text so that one comparison covers both its type and its message,
// the empty string standing for a successful load. The size tests load intact headers with chosen
// frames or boxes and compare the reported sizes. The fixture at the end writes the same bytes
// under misleading extensions and loads them through the picture loader.
std::vector<std::uint8_t> smallEmf() { return EmfWriter().record(EMR_RECTANGLE, {10, 10, 50, 50}).bytes(); }

// The box is one inch by half an inch. Rectangle parameters run bottom, right, top, left. The
// record starts at byte 40, after the 22-byte placeable header and the 18-byte metafile header,
// and the cases below patch at that offset.
std::vector<std::uint8_t> smallWmf() {
    return WmfWriter(1440, 720, 1440).record(META_RECTANGLE, {50, 50, 10, 10}).bytes();
}

// What loading the bytes fails with: "" when it loads.
std::string loadFailure(const std::vector<std::uint8_t> &bytes) {
    // Exceptions of other types are not caught here, so they escape and fail the test that called.
    try {
        (void)TMetafile::loadFromBytes(bytes);
        return "";
    } catch (const EReadError &e) {
        return "EReadError: " + e.Message();
    } catch (const EInvalidGraphic &e) {
        return "EInvalidGraphic: " + e.Message();
    }
}

const std::string kNotValid = "EInvalidGraphic: Metafile is not valid";

struct Case {
    const char *name;
    // A function rather than the bytes, so the content is built when the test body calls it.
    std::function<std::vector<std::uint8_t>()> bytes;
    // The text loadFailure must return: the exception's type, a colon and its message, or "" when
    // the bytes must load.
    std::string failure;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class MetafileChecks : public testing::TestWithParam<Case> {};

TEST_P(MetafileChecks, FailWithTheirMessage) {
    EXPECT_EQ(loadFailure(GetParam().bytes()), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Loading, MetafileChecks,
    testing::Values(
        Case{"ZeroLength", [] { return std::vector<std::uint8_t>(); }, kNotValid},
        Case{"SmallEnhancedLoads", smallEmf, ""}, Case{"SmallPlaceableLoads", smallWmf, ""},
        Case{"EmfShorterThanItsTotalSize",
             [] {
                 auto b = smallEmf();
                 // The total size in the header still counts the four bytes cut off, so reading
                 // runs out of data; that is a read error, not an invalid metafile.
                 b.erase(b.end() - 4, b.end());
                 return b;
             },
             "EReadError: Stream read error"},
        Case{"EmfTotalSizeFarBeyondTheFile",
             [] {
                 auto b = smallEmf();
                 // Offset 48 holds the total size in bytes.
                 setU32(b, 48, 0xFFFFFFF0);
                 return b;
             },
             "EReadError: Stream read error"},
        Case{"EmfLongerThanItsTotalSizeLoads",
             [] {
                 auto b = smallEmf();
                 // The total size is left alone, so the 64 bytes lie behind the metafile's
                 // declared end and are ignored.
                 b.insert(b.end(), 64, 0xEE);
                 return b;
             },
             ""},
        Case{"EmfWithoutEndOfFile",
             [] {
                 return EmfWriter().record(EMR_RECTANGLE, {1, 1, 5, 5}).bytes(false);
             },
             kNotValid},
        Case{"EmfRecordOverrunningTheFile",
             [] {
                 auto b = smallEmf();
                 // The header takes 108 bytes, so the rectangle has its type at 108 and its size
                 // at 112. 4096 is a multiple of four, which leaves the overrun as the reason to
                 // fail.
                 setU32(b, 108 + 4, 4096); // the rectangle's size
                 return b;
             },
             kNotValid},
        Case{"EmfRecordSizeBelowEight",
             [] {
                 auto b = smallEmf();
                 // A record's type and size fields alone take 8 bytes. A size of 4 would put the
                 // next record inside this one.
                 setU32(b, 108 + 4, 4);
                 return b;
             },
             kNotValid},
        Case{"EmfRecordSizeNotAMultipleOfFour",
             [] {
                 auto b = smallEmf();
                 // The true size is 24. With 26 the record still ends inside the file, so the
                 // alignment is what fails.
                 setU32(b, 108 + 4, 26);
                 return b;
             },
             kNotValid},
        Case{"EmfSecondHeaderAmongTheRecords",
             [] {
                 auto b = smallEmf();
                 setU32(b, 108, EMR_HEADER); // the rectangle's type
                 return b;
             },
             kNotValid},
        Case{"EmfRecordsAfterTheEndOfFile",
             [] {
                 auto b = smallEmf();
                 for (std::uint32_t v : {std::uint32_t{EMR_RECTANGLE}, 24U, 1U, 1U, 2U, 2U}) {
                     putU32(b, v);
                 }
                 // The total size must grow with the appended record. Otherwise the 24 bytes would
                 // count as padding behind the end, which loads, as the case with 64 extra bytes
                 // shows.
                 setU32(b, 48, static_cast<std::uint32_t>(b.size()));
                 return b;
             },
             kNotValid},
        Case{"EmfHeaderSizeBeyondTheFile",
             [] {
                 auto b = smallEmf();
                 setU32(b, 4, 100000);
                 return b;
             },
             kNotValid},
        Case{"EmfHeaderWithoutReferenceDevice",
             [] {
                 auto b = smallEmf();
                 // Pixels per millimetre are the device's pixels divided by this size, so zero
                 // leaves no scale.
                 setU32(b, 80, 0); // millimetres across
                 return b;
             },
             kNotValid},
        Case{"EmfSignatureInAHundredBytesIsNotAnEmf",
             [] {
                 auto b = smallEmf();
                 // The signature at offset 40 survives, but 100 bytes cannot hold the 108-byte
                 // header. The total size now also exceeds the content, yet the result is the
                 // invalid message and not the read error.
                 b.resize(100);
                 return b;
             },
             kNotValid},
        Case{"PlaceableWithWrongChecksum",
             [] {
                 auto b = smallWmf();
                 // The checksum is the last word of the 22-byte header. Flipping one bit makes it
                 // differ whatever its value was.
                 b[20] ^= 0x01;
                 return b;
             },
             kNotValid},
        Case{"PlaceableWithWrongKey",
             [] {
                 auto b = smallWmf();
                 // The checksum covers the key as well, so it no longer matches either.
                 b[0] = 0;
                 return b;
             },
             kNotValid},
        Case{"WmfWithoutPlaceableHeader",
             [] {
                 return WmfWriter(100, 100, 96).record(META_RECTANGLE, {50, 50, 10, 10}).bytes(true, false);
             },
             kNotValid},
        Case{"WmfWithoutEndOfFile",
             [] {
                 return WmfWriter(100, 100, 96).record(META_RECTANGLE, {50, 50, 10, 10}).bytes(false);
             },
             kNotValid},
        Case{"WmfRecordOverrunningTheFile",
             [] {
                 auto b = smallWmf();
                 // 5000 words are 10000 bytes, far past the end.
                 setU32(b, 22 + 18, 5000); // the rectangle's size in words
                 return b;
             },
             kNotValid},
        Case{"WmfRecordSizeBelowThreeWords",
             [] {
                 auto b = smallWmf();
                 // A record needs three words: two for its size and one for its function.
                 setU32(b, 22 + 18, 2);
                 return b;
             },
             kNotValid},
        Case{"WmfHeaderOfWrongSize",
             [] {
                 auto b = smallWmf();
                 // The header gives its own size in words, and 9 is the value for its 18 bytes.
                 b[22 + 2] = 10;
                 return b;
             },
             kNotValid},
        Case{"WmfHeaderOfUnknownType",
             [] {
                 auto b = smallWmf();
                 b[22] = 3; // neither in memory nor on disk
                 return b;
             },
             kNotValid},
        Case{"WmfPaddedAfterItsEndLoads",
             [] {
                 auto b = smallWmf();
                 b.insert(b.end(), 100, 0x1A);
                 return b;
             },
             ""},
        Case{"ABitmapFile",
             [] {
                 return bmptest::make({.width = 1, .height = 1, .pixels = {0, 0, 0, 0}});
             },
             kNotValid}),
    [](const testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

TEST(MetafileSize, EnhancedIsTheFrameIn001MmAndPixelsAt96PerInch) {
    // The arguments are right, bottom, left and top. 5080 * 96 / 2540 = 192 pixels and 2540 * 96 /
    // 2540 = 96.
    const auto metafile = TMetafile::loadFromBytes(EmfWriter(5080, 2540, 0, 0).bytes());
    EXPECT_TRUE(metafile->enhanced());
    EXPECT_EQ(metafile->mmWidth(), 5080);
    EXPECT_EQ(metafile->mmHeight(), 2540);
    EXPECT_EQ(metafile->Width(), 192);
    EXPECT_EQ(metafile->Height(), 96);
}

TEST(MetafileSize, EnhancedFrameNeedNotStartAtTheOrigin) {
    // Width 3540 - 1000 = 2540, height 2000 - (-540) = 2540.
    const auto metafile = TMetafile::loadFromBytes(EmfWriter(3540, 2000, 1000, -540).bytes());
    EXPECT_EQ(metafile->mmWidth(), 2540);
    EXPECT_EQ(metafile->mmHeight(), 2540);
}

TEST(MetafileSize, PlaceableIsTheBoxAtItsUnitsPerInch) {
    struct Row {
        std::int16_t left, top, right, bottom;
        std::uint16_t inch;
        std::int32_t mmWidth, mmHeight, width, height;
    };
    // A side is its units * 2540 / inch in 0.01 mm. In the last row 1000 * 96 / 2540 = 37.8
    // pixels, which rounds to 38.
    for (const Row &row : {
             Row{0, 0, 1440, 720, 1440, 2540, 1270, 96, 48},
             Row{100, 50, 196, 98, 0, 2540, 1270, 96, 48}, // 0 units per inch reads as 96
             Row{0, 0, 300, 150, 300, 2540, 1270, 96, 48},
             Row{0, 0, 1000, 1000, 2540, 1000, 1000, 38, 38},
         }) {
        const auto metafile =
            TMetafile::loadFromBytes(WmfWriter(row.right, row.bottom, row.inch, row.left, row.top).bytes());
        EXPECT_FALSE(metafile->enhanced());
        EXPECT_EQ(metafile->mmWidth(), row.mmWidth) << row.inch;
        EXPECT_EQ(metafile->mmHeight(), row.mmHeight) << row.inch;
        EXPECT_EQ(metafile->Width(), row.width) << row.inch;
        EXPECT_EQ(metafile->Height(), row.height) << row.inch;
    }
}

TEST(MetafileSize, AHugeFrameDoesNotOverflowThePixelSize) {
    // The width 2000000000 + 100000000 still fits 32 signed bits, but times 96 it does not. The
    // pixel size therefore needs a wider product: 2100000000 * 96 / 2540 = 79370078.7, rounded up.
    const auto metafile = TMetafile::loadFromBytes(EmfWriter(2000000000, 10, -100000000, 0).bytes());
    EXPECT_EQ(metafile->mmWidth(), 2100000000);
    EXPECT_EQ(metafile->Width(), 79370079);
}

// The content decides the kind, whatever the extension says.
class MetafileFiles : public testing::Test {
protected:
    std::string write(const std::string &name, const std::vector<std::uint8_t> &bytes) {
        std::string path = QDir(dir_.path()).filePath(QString::fromStdString(name)).toStdString();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller opens the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Removes the directory and the files in it when the fixture is destroyed.
    QTemporaryDir dir_;
};

TEST_F(MetafileFiles, AnEnhancedMetafileNamedWmfLoadsAsEnhanced) {
    TPicture picture;
    loadPictureFromFile(picture, write("drawing.wmf", smallEmf()));
    const auto *metafile = dynamic_cast<const TMetafile *>(picture.Graphic());
    ASSERT_NE(metafile, nullptr);
    EXPECT_TRUE(metafile->enhanced());
}

TEST_F(MetafileFiles, APlaceableMetafileNamedEmfLoadsAsWindowsMetafile) {
    TPicture picture;
    loadPictureFromFile(picture, write("drawing.EMF", smallWmf()));
    const auto *metafile = dynamic_cast<const TMetafile *>(picture.Graphic());
    ASSERT_NE(metafile, nullptr);
    EXPECT_FALSE(metafile->enhanced());
}

TEST_F(MetafileFiles, AnEmptyWmfFileIsNotValid) {
    TPicture picture;
    // The inner handler checks the message and throws again, because EXPECT_THROW has to see the
    // exception itself to check its type.
    EXPECT_THROW(
        {
            try {
                loadPictureFromFile(picture, write("empty.wmf", {}));
            } catch (const EInvalidGraphic &e) {
                EXPECT_EQ(e.Message(), "Metafile is not valid");
                throw;
            }
        },
        EInvalidGraphic);
    // The failed load leaves the picture without a graphic.
    EXPECT_EQ(picture.Graphic(), nullptr);
}

} // namespace
