// The public BMP test suite (bmpsuite), when it is present beside the project:
// the good files must read and look like their PNG renderings, and no file
// at all may crash the reader or fail any other way than with the reader's
// own errors. Every picture read must save and read back unchanged.

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/bmp/bmp_reader.h"
#include "surface/bmp/bmp_writer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The suite lives in the corpus folder beside the project, unless the
// variable names another place.
fs::path suiteFolder() {
    if (const char *folder = std::getenv("POLARPLOT_BMPSUITE")) {
        return folder;
    }
    return fs::path(POLARPLOT_SOURCE_DIR "/../shared/corpus/bmpsuite").lexically_normal();
}

std::vector<std::uint8_t> readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class BmpSuite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(suiteFolder() / "g")) {
            GTEST_SKIP() << "bmpsuite not found at " << suiteFolder() << " (set POLARPLOT_BMPSUITE)";
        }
    }
};

void expectSameAfterSaving(const TBitmap &bitmap) {
    const auto again = readBmp(encodeBmp(bitmap));
    ASSERT_EQ(again->Width(), bitmap.Width());
    ASSERT_EQ(again->info().Height, bitmap.info().Height);
    EXPECT_EQ(again->bits(), bitmap.bits());
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) {
            ASSERT_EQ(again->pixel(x, y), bitmap.pixel(x, y)) << x << "," << y;
        }
    }
}

// Channels scaled up from 5 or 6 bits may round either way.
bool near(TColor a, QRgb b) {
    const auto close = [](int u, int v) { return std::abs(u - v) <= 2; };
    return close(GetRValue(a), qRed(b)) && close(GetGValue(a), qGreen(b)) && close(GetBValue(a), qBlue(b));
}

TEST_F(BmpSuite, GoodFilesLookLikeTheirRenderings) {
    const std::pair<const char *, const char *> files[] = {
        {"pal1.bmp", "pal1.png"},
        {"pal1wb.bmp", "pal1.png"},
        {"pal1bg.bmp", "pal1bg.png"},
        {"pal4.bmp", "pal4.png"},
        {"pal4gs.bmp", "pal4gs.png"},
        {"pal4rle.bmp", "pal4.png"},
        {"pal8.bmp", "pal8.png"},
        {"pal8-0.bmp", "pal8.png"},
        {"pal8gs.bmp", "pal8gs.png"},
        {"pal8rle.bmp", "pal8.png"},
        {"pal8w126.bmp", "pal8w126.png"},
        {"pal8w125.bmp", "pal8w125.png"},
        {"pal8w124.bmp", "pal8w124.png"},
        {"pal8topdown.bmp", "pal8.png"},
        {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
        {"pal8os2.bmp", "pal8.png"},
        {"pal8v4.bmp", "pal8.png"},
        {"pal8v5.bmp", "pal8.png"},
        {"rgb16.bmp", "rgb16.png"},
        {"rgb16bfdef.bmp", "rgb16.png"},
        {"rgb16-565.bmp", "rgb16-565.png"},
        {"rgb16-565pal.bmp", "rgb16-565.png"},
        {"rgb24.bmp", "rgb24.png"},
        {"rgb24pal.bmp", "rgb24.png"},
        {"rgb32.bmp", "rgb24.png"},
        {"rgb32bf.bmp", "rgb24.png"},
        {"rgb32bfdef.bmp", "rgb24.png"},
    };
    for (const auto &[file, rendering] : files) {
        SCOPED_TRACE(file);
        const auto bitmap = readBmp(readFile(suiteFolder() / "g" / file));
        const QImage expected(QString::fromStdString((suiteFolder() / "ref" / rendering).string()));
        ASSERT_FALSE(expected.isNull());
        ASSERT_EQ(bitmap->Width(), expected.width());
        ASSERT_EQ(bitmap->Height(), expected.height());
        int wrong = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                wrong += near(bitmap->pixel(x, y), expected.pixel(x, y)) ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0);
        expectSameAfterSaving(*bitmap);
    }
}

// Questionable and bad files: read, or refused with the reader's errors.
TEST_F(BmpSuite, NoFileFailsOtherThanWithTheReadersErrors) {
    for (const char *group : {"g", "q", "b", "x"}) {
        if (!fs::is_directory(suiteFolder() / group)) {
            continue;
        }
        for (const auto &entry : fs::directory_iterator(suiteFolder() / group)) {
            SCOPED_TRACE(entry.path().string());
            try {
                const auto bitmap = readBmp(readFile(entry.path()));
                expectSameAfterSaving(*bitmap);
            } catch (const EReadError &) {
            } catch (const EInvalidGraphic &) {
            } catch (const EOSError &e) {
                EXPECT_EQ(e.ErrorCode(), ENOMEM);
            }
        }
    }
}

// Where this program's rules decide: how some of the unusual files come out.
TEST_F(BmpSuite, UnusualFilesFollowThisReadersRules) {
    struct Case {
        const char *file;
        const char *outcome; // "read", "invalid", "read error"
    };
    const Case cases[] = {
        {"q/pal8offs.bmp", "read"},        // a gap before the pixels: the recorded offset is used
        {"q/pal8oversizepal.bmp", "read"}, // 300 entries
        {"q/pal8os2v2-16.bmp", "read"},    // a 16-byte header: its leading fields, the rest 0
        {"q/rgb24jpeg.bmp", "invalid"},    // JPEG inside
        {"q/rgb24png.bmp", "invalid"},     // PNG inside
        {"q/rgb24rle24.bmp", "invalid"},   // OS/2 24-bit run-length encoding
        {"q/pal1huffmsb.bmp", "invalid"},  // OS/2 Huffman coding
        {"q/rgba64.bmp", "invalid"},       // 64 bits per pixel
        {"q/pal2.bmp", "invalid"},         // 2 bits per pixel
        {"q/pal8rlecut.bmp", "read"},      // run-length data ending early
        {"b/badplanes.bmp", "invalid"},    {"b/badbitcount.bmp", "invalid"},
        {"b/rletopdown.bmp", "invalid"},   {"b/shortfile.bmp", "read"}, // ends inside its pixels
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string outcome = "read";
        try {
            (void)readBmp(readFile(suiteFolder() / c.file));
        } catch (const EInvalidGraphic &) {
            outcome = "invalid";
        } catch (const EReadError &) {
            outcome = "read error";
        }
        EXPECT_EQ(outcome, c.outcome);
    }
    // The gap file shows the same picture as the plain one.
    const auto gapped = readBmp(readFile(suiteFolder() / "q/pal8offs.bmp"));
    const auto plain = readBmp(readFile(suiteFolder() / "g/pal8.bmp"));
    EXPECT_EQ(gapped->bits(), plain->bits());
    // So does the short header, with its full table of 256 entries.
    const auto shortHeader = readBmp(readFile(suiteFolder() / "q/pal8os2v2-16.bmp"));
    EXPECT_EQ(shortHeader->bits(), plain->bits());
    for (std::int32_t y = 0; y < plain->Height(); y += 7) {
        for (std::int32_t x = 0; x < plain->Width(); x += 5) {
            EXPECT_EQ(shortHeader->pixel(x, y), plain->pixel(x, y)) << x << ", " << y;
        }
    }
}

} // namespace
