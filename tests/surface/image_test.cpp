#include "support/metafile_test_writer.h"

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/canvas.h"
#include "surface/icon/icon.h"
#include "surface/image.h"
#include "surface/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

// What the drawing area holds, named after the rows of its state table.
enum class Held { None, Created, Loaded, Icon, Metafile, Empty };

std::ostream &operator<<(std::ostream &os, Held held) {
    constexpr const char *kNames[] = {"none", "created", "loaded", "icon", "metafile", "empty"};
    return os << kNames[static_cast<int>(held)];
}

Held HeldBy(TImage &image) {
    const TGraphic *graphic = image.Picture().Graphic();
    if (graphic == nullptr) {
        return Held::None;
    }
    if (const TBitmap *bitmap = image.Picture().HeldBitmap()) {
        if (bitmap->Empty()) {
            return Held::Empty;
        }
        return bitmap->DeviceDependent() && bitmap->Width() == kImageWidth && bitmap->Height() == kImageHeight
                   ? Held::Created
                   : Held::Loaded;
    }
    if (dynamic_cast<const TIcon *>(graphic) != nullptr) {
        return Held::Icon;
    }
    return dynamic_cast<const TMetafile *>(graphic) != nullptr ? Held::Metafile : Held::None;
}

// A 24-bit bitmap as a BMP file gives it, every pixel grey.
std::unique_ptr<TBitmap> LoadedBitmap(std::int32_t width, std::int32_t height) {
    DibInfo info;
    info.Width = width;
    info.Height = height;
    info.BitsPerPixel = 24;
    std::vector<std::uint8_t> bits(*DibImageBytes(width, height, 24), 0x80);
    return TBitmap::FromDib(info, {}, bits, false);
}

std::unique_ptr<TIcon> AnIcon() { return TIcon::LoadFromBytes({0, 0, 1, 0, 0, 0}); }

// A placeable Windows metafile of 32 x 32 units at 96 per inch that holds
// only its end record.
std::unique_ptr<TMetafile> AMetafile() {
    return TMetafile::LoadFromBytes(metafile_test::WmfWriter(32, 32, 96).Bytes());
}

class ImageTest : public ::testing::Test {
protected:
    ImageTest() {
        image.SetOnInvalidate([this](const TRect &area) { invalidated.push_back(area); });
        image.SetOnRepaint([this] {
            ++repaints;
            heldAtRepaint = HeldBy(image);
        });
    }

    void Put(Held held) {
        switch (held) {
        case Held::None:
            break;
        case Held::Created:
            (void)image.Canvas();
            break;
        case Held::Loaded:
            image.Picture().SetGraphic(LoadedBitmap(100, 100));
            break;
        case Held::Icon:
            image.Picture().SetGraphic(AnIcon());
            break;
        case Held::Metafile:
            image.Picture().SetGraphic(AMetafile());
            break;
        case Held::Empty:
            (void)image.Picture().Bitmap();
            break;
        }
        ASSERT_EQ(HeldBy(image), held);
        invalidated.clear();
    }

    // A five-petal rose of the given size around (x, y), the canvas asked for
    // before each line as the plot command does.
    void DrawCurve(std::int32_t x, std::int32_t y, double size, TColor colour) {
        image.Canvas().Pen().Color = colour;
        image.Canvas().MoveTo(x, y);
        for (int step = 1; step <= 360; ++step) {
            const double angle = step * 3.14159265358979323846 / 180;
            const double radius = size * std::sin(5 * angle);
            image.Canvas().LineTo(static_cast<std::int32_t>(std::lround(x + radius * std::cos(angle))),
                                  static_cast<std::int32_t>(std::lround(y + radius * std::sin(angle))));
        }
    }

    [[nodiscard]] TBitmap &Surface() { return *image.Picture().HeldBitmap(); }

    TImage image;
    std::vector<TRect> invalidated;
    int repaints = 0;
    Held heldAtRepaint = Held::None;
};

void ExpectNotABitmapFailure(const std::function<void()> &action) {
    try {
        action();
        FAIL() << "no failure";
    } catch (const EInvalidOperation &e) {
        EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
    }
}

TEST_F(ImageTest, StartsWithoutASurface) {
    EXPECT_EQ(HeldBy(image), Held::None);
    EXPECT_EQ(image.Width(), 705);
    EXPECT_EQ(image.Height(), 585);
    EXPECT_TRUE(invalidated.empty());
}

TEST_F(ImageTest, FirstCanvasAccessCreatesAWhiteSurfaceWithAFreshCanvas) {
    TCanvas &canvas = image.Canvas();
    ASSERT_EQ(HeldBy(image), Held::Created);
    EXPECT_EQ(&Surface().Canvas(), &canvas);
    EXPECT_EQ(Surface().Info().BitsPerPixel, 32);
    EXPECT_EQ(Surface().Pixel(0, 0), clWhite);
    EXPECT_EQ(Surface().Pixel(704, 584), clWhite);
    ASSERT_EQ(invalidated.size(), 1U);
    EXPECT_EQ(invalidated[0], (TRect{0, 0, 705, 585}));
    EXPECT_EQ(canvas.Pen().Color, clBlack);
    EXPECT_EQ(canvas.Pen().Width, 1);
    EXPECT_EQ(canvas.Pen().Style, psSolid);
    EXPECT_EQ(canvas.Pen().Mode, pmCopy);
    EXPECT_EQ(canvas.Brush().Color, clWhite);
    EXPECT_EQ(canvas.Brush().Style, bsSolid);
    EXPECT_EQ(canvas.PenPos(), (TPoint{0, 0}));
}

struct AccessCase {
    Held from;
    bool fails;
};

void PrintTo(const AccessCase &c, std::ostream *os) { *os << c.from; }

class CanvasAccessTest : public ImageTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(CanvasAccessTest, KeepsWhatIsHeldOnceThereIsAGraphic) {
    const AccessCase &c = GetParam();
    Put(c.from);
    const TGraphic *before = image.Picture().Graphic();
    if (c.fails) {
        ExpectNotABitmapFailure([this] { (void)image.Canvas(); });
    } else {
        TCanvas &canvas = image.Canvas();
        EXPECT_EQ(&canvas, &image.Canvas());
    }
    EXPECT_EQ(image.Picture().Graphic(), before);
    EXPECT_EQ(HeldBy(image), c.from);
    EXPECT_TRUE(invalidated.empty());
}

INSTANTIATE_TEST_SUITE_P(States, CanvasAccessTest,
                         ::testing::Values(AccessCase{Held::Created, false}, AccessCase{Held::Loaded, false},
                                           AccessCase{Held::Empty, false}, AccessCase{Held::Icon, true},
                                           AccessCase{Held::Metafile, true}));

class ClearTest : public ImageTest, public ::testing::WithParamInterface<Held> {};

TEST_P(ClearTest, LeavesNothingAndRepaintsBeforeReturning) {
    Put(GetParam());
    ClearImage(image);
    EXPECT_EQ(HeldBy(image), Held::None);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(heldAtRepaint, Held::None);
    // The next access draws normally on a fresh surface.
    DrawCurve(100, 100, 50, RGB(255, 0, 0));
    EXPECT_EQ(HeldBy(image), Held::Created);
    EXPECT_EQ(Surface().Pixel(100, 100), RGB(255, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(States, ClearTest,
                         ::testing::Values(Held::None, Held::Created, Held::Loaded, Held::Icon,
                                           Held::Metafile, Held::Empty),
                         [](const auto &param) {
                             std::ostringstream name;
                             name << param.param;
                             return name.str();
                         });

TEST_F(ImageTest, ClearingInvalidatesWhatWasShown) {
    Put(Held::Loaded);
    ClearImage(image);
    ASSERT_EQ(invalidated.size(), 1U);
    EXPECT_EQ(invalidated[0], (TRect{0, 0, 100, 100}));
}

// A metafile's records may paint beyond its own rectangle: whatever takes its
// place (here the empty bitmap of a save) repaints the whole area.
TEST_F(ImageTest, ReplacingAMetafileInvalidatesTheWholeArea) {
    Put(Held::Metafile);
    (void)image.Picture().Bitmap();
    ASSERT_EQ(invalidated.size(), 1U);
    EXPECT_EQ(invalidated[0], (TRect{0, 0, 705, 585}));
}

TEST_F(ImageTest, ABatchMarksTheBoundsOfItsChangesOnceWhenItEnds) {
    const auto draw = [this] {
        DrawCurve(100, 100, 20, RGB(255, 0, 0));
        image.Canvas().MoveTo(600, 500);
        image.Canvas().LineTo(650, 520);
        image.Canvas().LineTo(2000, -40); // leaves the area on the right
    };
    Put(Held::Created);
    draw();
    ASSERT_GT(invalidated.size(), 300U);
    TRect expected;
    for (const TRect &area : invalidated) {
        expected = UnionRect(expected, area);
    }
    EXPECT_EQ(expected.Right, 705);

    invalidated.clear();
    {
        const TImage::ChangeBatch outer(image);
        {
            const TImage::ChangeBatch inner(image);
            draw();
        }
        EXPECT_TRUE(invalidated.empty()) << "an inner batch defers to the outer one";
    }
    ASSERT_EQ(invalidated.size(), 1U);
    EXPECT_EQ(invalidated[0], expected);

    // Nothing drawn inside: nothing to mark.
    invalidated.clear();
    {
        const TImage::ChangeBatch batch(image);
        image.Canvas().MoveTo(-50, -50);
        image.Canvas().LineTo(-10, -90);
    }
    EXPECT_TRUE(invalidated.empty());
}

// An immediate repaint inside a batch must not leave a gathered change
// unmarked: it is marked first.
TEST_F(ImageTest, ARepaintInsideABatchMarksWhatWasGathered) {
    Put(Held::Created);
    const TImage::ChangeBatch batch(image);
    image.Canvas().MoveTo(10, 10);
    image.Canvas().LineTo(20, 10);
    ClearImage(image);
    ASSERT_EQ(invalidated.size(), 1U);
    EXPECT_EQ(invalidated[0], (TRect{0, 0, 705, 585}));
    EXPECT_EQ(repaints, 1);
}

TEST_F(ImageTest, ClearingNothingInvalidatesNothingAndCannotFail) {
    EXPECT_NO_THROW(ClearImage(image));
    EXPECT_TRUE(invalidated.empty());
    EXPECT_EQ(HeldBy(image), Held::None);
}

TEST_F(ImageTest, ClearingForgetsTheFillColourAndThePen) {
    SetFillColour(image, RGB(0, 128, 0));
    image.Canvas().Pen().Color = RGB(255, 0, 0);
    image.Canvas().MoveTo(50, 60);
    ClearImage(image);
    TCanvas &fresh = image.Canvas();
    EXPECT_EQ(fresh.Brush().Color, clWhite);
    EXPECT_EQ(fresh.Pen().Color, clBlack);
    EXPECT_EQ(fresh.PenPos(), (TPoint{0, 0}));
}

TEST_F(ImageTest, FillColourOnNothingCreatesAWhiteSurfaceAndDrawsNothing) {
    SetFillColour(image, RGB(0, 0, 255));
    ASSERT_EQ(HeldBy(image), Held::Created);
    EXPECT_EQ(image.Canvas().Brush().Color, RGB(0, 0, 255));
    EXPECT_EQ(image.Canvas().Brush().Style, bsSolid);
    const std::vector<std::uint8_t> white = Surface().Bits();
    for (std::size_t i = 0; i < white.size(); i += 4) {
        ASSERT_EQ(white[i] & white[i + 1] & white[i + 2], 0xFF);
    }
    // A following click draws on that same surface.
    const TBitmap *surface = &Surface();
    DrawCurve(300, 300, 100, RGB(255, 0, 0));
    EXPECT_EQ(&Surface(), surface);
}

TEST_F(ImageTest, FillColourOnADrawnSurfaceChangesNoPixel) {
    DrawCurve(300, 300, 100, RGB(255, 0, 0));
    const std::vector<std::uint8_t> drawn = Surface().Bits();
    invalidated.clear();
    SetFillColour(image, RGB(0, 255, 0));
    EXPECT_EQ(Surface().Bits(), drawn);
    EXPECT_TRUE(invalidated.empty());
    // The next curve is in the pen colour, not the fill colour.
    DrawCurve(300, 300, 150, RGB(0, 0, 255));
    bool blue = false;
    for (std::int32_t y = 0; y < 585; ++y) {
        for (std::int32_t x = 0; x < 705; ++x) {
            const TColor c = Surface().Pixel(x, y);
            ASSERT_NE(c, RGB(0, 255, 0));
            blue = blue || c == RGB(0, 0, 255);
        }
    }
    EXPECT_TRUE(blue);
}

TEST_F(ImageTest, FillColourFailsOnAnIconOrMetafileAndLeavesEverything) {
    for (const Held held : {Held::Icon, Held::Metafile}) {
        ClearImage(image);
        Put(held);
        const TGraphic *before = image.Picture().Graphic();
        ExpectNotABitmapFailure([this] { SetFillColour(image, RGB(1, 2, 3)); });
        EXPECT_EQ(image.Picture().Graphic(), before);
        EXPECT_TRUE(invalidated.empty());
    }
}

TEST_F(ImageTest, AnIconRefusesDrawingUntilCleared) {
    Put(Held::Icon);
    ExpectNotABitmapFailure([this] { DrawCurve(100, 100, 10, clBlack); });
    EXPECT_EQ(HeldBy(image), Held::Icon);
    ClearImage(image);
    DrawCurve(100, 100, 10, RGB(0, 0, 255));
    EXPECT_EQ(Surface().Pixel(100, 100), RGB(0, 0, 255));
}

TEST_F(ImageTest, AnEmptyBitmapSwallowsDrawingSilentlyUntilCleared) {
    Put(Held::Empty);
    EXPECT_NO_THROW(DrawCurve(100, 100, 50, RGB(255, 0, 0)));
    EXPECT_NO_THROW(SetFillColour(image, RGB(0, 255, 0)));
    EXPECT_EQ(HeldBy(image), Held::Empty);
    EXPECT_TRUE(invalidated.empty());
    ClearImage(image);
    DrawCurve(100, 100, 50, RGB(255, 0, 0));
    EXPECT_EQ(HeldBy(image), Held::Created);
    EXPECT_EQ(Surface().Pixel(100, 100), RGB(255, 0, 0));
}

TEST_F(ImageTest, ACurveOutsideASmallLoadedBitmapLeavesNoTrace) {
    Put(Held::Loaded);
    const std::vector<std::uint8_t> before = Surface().Bits();
    EXPECT_NO_THROW(DrawCurve(300, 300, 10, RGB(255, 0, 0)));
    EXPECT_EQ(Surface().Bits(), before);
    EXPECT_TRUE(invalidated.empty());
}

TEST_F(ImageTest, ALargeLoadedBitmapKeepsWhatIsDrawnBeyondTheArea) {
    image.Picture().SetGraphic(LoadedBitmap(1000, 800));
    invalidated.clear();
    DrawCurve(690, 300, 100, RGB(255, 0, 0));
    int hidden = 0;
    for (std::int32_t y = 0; y < 800; ++y) {
        for (std::int32_t x = 705; x < 1000; ++x) {
            hidden += Surface().Pixel(x, y) == RGB(255, 0, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(hidden, 100);
    ASSERT_FALSE(invalidated.empty());
    for (const TRect &area : invalidated) {
        EXPECT_LE(area.Right, 705);
        EXPECT_LE(area.Bottom, 585);
        EXPECT_FALSE(area.IsEmpty());
    }
}

TEST_F(ImageTest, ACurveAcrossTheEdgeIsCutWithoutFailure) {
    EXPECT_NO_THROW(DrawCurve(700, 5, 80, RGB(255, 0, 0)));
    EXPECT_NO_THROW(DrawCurve(-30, -30, 40, RGB(255, 0, 0)));
    EXPECT_NO_THROW(DrawCurve(std::numeric_limits<std::int32_t>::max(), 0, 1e9, RGB(0, 255, 0)));
    EXPECT_EQ(Surface().Pixel(704, 5), RGB(255, 0, 0));
    for (const TRect &area : invalidated) {
        EXPECT_GE(area.Left, 0);
        EXPECT_GE(area.Top, 0);
        EXPECT_LE(area.Right, 705);
        EXPECT_LE(area.Bottom, 585);
    }
}

TEST(ImageResources, AnUnobtainableSurfaceFailsAndIsTriedAgain) {
    TImage huge(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max());
    int invalidations = 0;
    huge.SetOnInvalidate([&invalidations](const TRect &) { ++invalidations; });
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)huge.Canvas();
            FAIL() << "no failure";
        } catch (const EOutOfResources &e) {
            EXPECT_EQ(e.Message(), "Out of system resources");
        }
        EXPECT_EQ(huge.Picture().Graphic(), nullptr);
    }
    EXPECT_THROW(SetFillColour(huge, clBlack), EOutOfResources);
    EXPECT_EQ(invalidations, 0);
}

} // namespace
