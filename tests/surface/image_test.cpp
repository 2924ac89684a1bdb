/*
 * Checks how a drawing area behaves in each state its picture can be in: nothing, a surface made
 * on demand, a loaded bitmap, an icon, a metafile or an empty bitmap. The fixture brings an image
 * into one of these states and records the areas it marks and the repaints it makes; the tests
 * then ask for the canvas, draw, set the fill colour or clear, and compare. Asking for the canvas
 * creates a surface only when nothing is held, and clearing is the way back to that state. Most
 * coordinates rest on the default size of 705 x 585 pixels.
 */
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

// The names are indexed by the enumerator's value, so both lists must keep the same order. They
// also end up in test names, which GoogleTest limits to letters, digits and underscores and
// requires to be unique.
std::ostream &operator<<(std::ostream &os, Held held) {
    constexpr const char *kNames[] = {"none", "created", "loaded", "icon", "metafile", "empty"};
    return os << kNames[static_cast<int>(held)];
}

// Works out the state without changing it. It asks heldBitmap(), because Picture().Bitmap() would
// itself put an empty bitmap in place of nothing or of a metafile.
Held heldBy(TImage &image) {
    const TGraphic *graphic = image.Picture().Graphic();
    if (graphic == nullptr) {
        return Held::None;
    }
    if (const TBitmap *bitmap = image.Picture().heldBitmap()) {
        if (bitmap->empty()) {
            return Held::Empty;
        }
        // A created surface is device dependent and has exactly the area's size. The 100 x 100
        // bitmap from loadedBitmap() fails the size test and so counts as loaded.
        return bitmap->deviceDependent() && bitmap->Width() == kImageWidth && bitmap->Height() == kImageHeight
                   ? Held::Created
                   : Held::Loaded;
    }
    if (dynamic_cast<const TIcon *>(graphic) != nullptr) {
        return Held::Icon;
    }
    return dynamic_cast<const TMetafile *>(graphic) != nullptr ? Held::Metafile : Held::None;
}

// A 24-bit bitmap as a BMP file gives it, every pixel grey.
std::unique_ptr<TBitmap> loadedBitmap(std::int32_t width, std::int32_t height) {
    // Grey differs from the white of a created surface and from the colours the curves use, so
    // anything drawn on it can be told apart. The size must be one for which dibImageBytes()
    // yields a value, as the result is dereferenced unchecked.
    DibInfo info;
    info.Width = width;
    info.Height = height;
    info.bitsPerPixel = 24;
    std::vector<std::uint8_t> bits(*dibImageBytes(width, height, 24), 0x80);
    return TBitmap::fromDib(info, {}, bits, false);
}

// The tests look only at the type and identity of this graphic, not at its image.
std::unique_ptr<TIcon> anIcon() { return TIcon::loadFromBytes({0, 0, 1, 0, 0, 0}); }

// A placeable Windows metafile of 32 x 32 units at 96 per inch that holds
// only its end record.
std::unique_ptr<TMetafile> aMetafile() {
    return TMetafile::loadFromBytes(metafile_test::WmfWriter(32, 32, 96).bytes());
}

class ImageTest : public ::testing::Test {
protected:
    // The state is sampled inside the repaint callback, so a test can tell whether the picture was
    // already released when the repaint ran, not merely afterwards.
    ImageTest() {
        image_.setOnInvalidate([this](const TRect &area) { invalidated_.push_back(area); });
        image_.setOnRepaint([this] {
            ++repaints_;
            heldAtRepaint_ = heldBy(image_);
        });
    }

    // Brings the image into the given state and forgets the areas marked on the way, so a test
    // sees only its own. None does nothing and therefore needs an image that holds nothing yet.
    // The repaint count is not reset.
    void put(Held held) {
        switch (held) {
        case Held::None:
            break;
        case Held::Created:
            (void)image_.Canvas();
            break;
        case Held::Loaded:
            image_.Picture().SetGraphic(loadedBitmap(100, 100));
            break;
        case Held::Icon:
            image_.Picture().SetGraphic(anIcon());
            break;
        case Held::Metafile:
            image_.Picture().SetGraphic(aMetafile());
            break;
        case Held::Empty:
            (void)image_.Picture().Bitmap();
            break;
        }
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(heldBy(image_), held);
        invalidated_.clear();
    }

    // A five-petal rose of the given size around (x, y), the canvas asked for
    // before each line as the plot command does.
    void drawCurve(std::int32_t x, std::int32_t y, double size, TColor colour) {
        // The curve starts in the centre, where the radius is 0, and returns there every 36
        // degrees, so tests can probe the centre pixel for the colour. With size 50 around (100,
        // 100), step 18 has radius 50 and goes to (148, 115).
        image_.Canvas().Pen().Color = colour;
        image_.Canvas().MoveTo(x, y);
        for (int step = 1; step <= 360; ++step) {
            const double angle = step * 3.14159265358979323846 / 180;
            const double radius = size * std::sin(5 * angle);
            image_.Canvas().LineTo(static_cast<std::int32_t>(std::lround(x + radius * std::cos(angle))),
                                   static_cast<std::int32_t>(std::lround(y + radius * std::sin(angle))));
        }
    }

    // Valid only while a bitmap is held, since heldBitmap() is dereferenced unchecked. Unlike
    // Canvas(), it does not create a surface.
    [[nodiscard]] TBitmap &surface() { return *image_.Picture().heldBitmap(); }

    TImage image_;
    // Marked areas in the order they arrive, one entry for each callback.
    std::vector<TRect> invalidated_;
    int repaints_ = 0;
    // Starts as None, so it says something only once repaints_ shows that a repaint took place.
    Held heldAtRepaint_ = Held::None;
};

// Both the type and the text must match. An exception of another type passes through and fails the
// calling test.
void expectNotABitmapFailure(const std::function<void()> &action) {
    try {
        action();
        FAIL() << "no failure";
    } catch (const EInvalidOperation &e) {
        EXPECT_EQ(e.Message(), "Can only modify an image if it contains a bitmap");
    }
}

TEST_F(ImageTest, StartsWithoutASurface) {
    EXPECT_EQ(heldBy(image_), Held::None);
    EXPECT_EQ(image_.Width(), 705);
    EXPECT_EQ(image_.Height(), 585);
    EXPECT_TRUE(invalidated_.empty());
}

TEST_F(ImageTest, FirstCanvasAccessCreatesAWhiteSurfaceWithAFreshCanvas) {
    TCanvas &canvas = image_.Canvas();
    ASSERT_EQ(heldBy(image_), Held::Created);
    EXPECT_EQ(&surface().Canvas(), &canvas);
    EXPECT_EQ(surface().info().bitsPerPixel, 32);
    EXPECT_EQ(surface().pixel(0, 0), clWhite);
    // The last pixel of the area: white here shows the surface was filled up to its far corner.
    EXPECT_EQ(surface().pixel(704, 584), clWhite);
    ASSERT_EQ(invalidated_.size(), 1U);
    EXPECT_EQ(invalidated_[0], (TRect{0, 0, 705, 585}));
    EXPECT_EQ(canvas.Pen().Color, clBlack);
    EXPECT_EQ(canvas.Pen().Width, 1);
    EXPECT_EQ(canvas.Pen().Style, psSolid);
    EXPECT_EQ(canvas.Pen().mode, pmCopy);
    EXPECT_EQ(canvas.Brush().Color, clWhite);
    EXPECT_EQ(canvas.Brush().Style, bsSolid);
    EXPECT_EQ(canvas.penPos(), (TPoint{0, 0}));
}

struct AccessCase {
    Held from;
    bool fails;
};

// GoogleTest finds this by name and uses it to show the parameter in its messages.
void PrintTo(const AccessCase &c, std::ostream *os) { *os << c.from; }

class CanvasAccessTest : public ImageTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(CanvasAccessTest, KeepsWhatIsHeldOnceThereIsAGraphic) {
    const AccessCase &c = GetParam();
    put(c.from);
    const TGraphic *before = image_.Picture().Graphic();
    if (c.fails) {
        expectNotABitmapFailure([this] { (void)image_.Canvas(); });
    } else {
        TCanvas &canvas = image_.Canvas();
        EXPECT_EQ(&canvas, &image_.Canvas());
    }
    // The same address shows that the graphic was kept, not replaced by another of the same kind.
    EXPECT_EQ(image_.Picture().Graphic(), before);
    EXPECT_EQ(heldBy(image_), c.from);
    EXPECT_TRUE(invalidated_.empty());
}

// None is left out because there the access creates a surface, which changes what is held and
// marks the area.
INSTANTIATE_TEST_SUITE_P(States, CanvasAccessTest,
                         ::testing::Values(AccessCase{Held::Created, false}, AccessCase{Held::Loaded, false},
                                           AccessCase{Held::Empty, false}, AccessCase{Held::Icon, true},
                                           AccessCase{Held::Metafile, true}));

class ClearTest : public ImageTest, public ::testing::WithParamInterface<Held> {};

TEST_P(ClearTest, LeavesNothingAndRepaintsBeforeReturning) {
    put(GetParam());
    clearImage(image_);
    EXPECT_EQ(heldBy(image_), Held::None);
    // Checked straight after the call, so the repaint must have run inside clearImage(). It is
    // expected even when nothing was held.
    EXPECT_EQ(repaints_, 1);
    EXPECT_EQ(heldAtRepaint_, Held::None);
    // The next access draws normally on a fresh surface.
    drawCurve(100, 100, 50, RGB(255, 0, 0));
    EXPECT_EQ(heldBy(image_), Held::Created);
    EXPECT_EQ(surface().pixel(100, 100), RGB(255, 0, 0));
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
    put(Held::Loaded);
    clearImage(image_);
    ASSERT_EQ(invalidated_.size(), 1U);
    // Only the 100 x 100 pixels the bitmap covered are marked, not the whole area.
    EXPECT_EQ(invalidated_[0], (TRect{0, 0, 100, 100}));
}

// A metafile's records may paint beyond its own rectangle: whatever takes its
// place (here the empty bitmap of a save) repaints the whole area.
TEST_F(ImageTest, ReplacingAMetafileInvalidatesTheWholeArea) {
    put(Held::Metafile);
    (void)image_.Picture().Bitmap();
    ASSERT_EQ(invalidated_.size(), 1U);
    EXPECT_EQ(invalidated_[0], (TRect{0, 0, 705, 585}));
}

TEST_F(ImageTest, ABatchMarksTheBoundsOfItsChangesOnceWhenItEnds) {
    const auto draw = [this] {
        drawCurve(100, 100, 20, RGB(255, 0, 0));
        image_.Canvas().MoveTo(600, 500);
        image_.Canvas().LineTo(650, 520);
        image_.Canvas().LineTo(2000, -40); // leaves the area on the right
    };
    put(Held::Created);
    draw();
    // Without a batch, the 362 LineTo calls mark their areas as they go. The union of those marks
    // is what the batch must later report as one.
    ASSERT_GT(invalidated_.size(), 300U);
    TRect expected;
    for (const TRect &area : invalidated_) {
        expected = unionRect(expected, area);
    }
    EXPECT_EQ(expected.right, 705);

    invalidated_.clear();
    {
        const TImage::ChangeBatch outer(image_);
        {
            const TImage::ChangeBatch inner(image_);
            // The same lines over the same surface, so the bounds must come out equal to those
            // gathered above.
            draw();
        }
        EXPECT_TRUE(invalidated_.empty()) << "an inner batch defers to the outer one";
    }
    ASSERT_EQ(invalidated_.size(), 1U);
    EXPECT_EQ(invalidated_[0], expected);

    // Nothing drawn inside: nothing to mark.
    invalidated_.clear();
    {
        const TImage::ChangeBatch batch(image_);
        // This line lies wholly above and left of the area, so the batch must end without marking
        // even an empty rectangle.
        image_.Canvas().MoveTo(-50, -50);
        image_.Canvas().LineTo(-10, -90);
    }
    EXPECT_TRUE(invalidated_.empty());
}

// An immediate repaint inside a batch must not leave a gathered change
// unmarked: it is marked first.
TEST_F(ImageTest, ARepaintInsideABatchMarksWhatWasGathered) {
    put(Held::Created);
    const TImage::ChangeBatch batch(image_);
    image_.Canvas().MoveTo(10, 10);
    image_.Canvas().LineTo(20, 10);
    clearImage(image_);
    // The batch is still open here, so the mark comes from the clearing and not from the batch's
    // end. Clearing takes away the whole surface, so its area covers the short line as well.
    ASSERT_EQ(invalidated_.size(), 1U);
    EXPECT_EQ(invalidated_[0], (TRect{0, 0, 705, 585}));
    EXPECT_EQ(repaints_, 1);
}

TEST_F(ImageTest, ClearingNothingInvalidatesNothingAndCannotFail) {
    EXPECT_NO_THROW(clearImage(image_));
    EXPECT_TRUE(invalidated_.empty());
    EXPECT_EQ(heldBy(image_), Held::None);
}

// Fill colour, pen and pen position belong to the surface's own canvas and go with it. Each is
// moved off its default first, or the test would prove nothing.
TEST_F(ImageTest, ClearingForgetsTheFillColourAndThePen) {
    setFillColour(image_, RGB(0, 128, 0));
    image_.Canvas().Pen().Color = RGB(255, 0, 0);
    image_.Canvas().MoveTo(50, 60);
    clearImage(image_);
    TCanvas &fresh = image_.Canvas();
    EXPECT_EQ(fresh.Brush().Color, clWhite);
    EXPECT_EQ(fresh.Pen().Color, clBlack);
    EXPECT_EQ(fresh.penPos(), (TPoint{0, 0}));
}

TEST_F(ImageTest, FillColourOnNothingCreatesAWhiteSurfaceAndDrawsNothing) {
    setFillColour(image_, RGB(0, 0, 255));
    ASSERT_EQ(heldBy(image_), Held::Created);
    EXPECT_EQ(image_.Canvas().Brush().Color, RGB(0, 0, 255));
    EXPECT_EQ(image_.Canvas().Brush().Style, bsSolid);
    const std::vector<std::uint8_t> white = surface().bits();
    // Four bytes a pixel at 32 bits. The AND of the three colour bytes is 0xFF only if each of
    // them is; the fourth byte is not checked.
    for (std::size_t i = 0; i < white.size(); i += 4) {
        ASSERT_EQ(white[i] & white[i + 1] & white[i + 2], 0xFF);
    }
    // A following click draws on that same surface.
    const TBitmap *before = &surface();
    drawCurve(300, 300, 100, RGB(255, 0, 0));
    EXPECT_EQ(&surface(), before);
}

TEST_F(ImageTest, FillColourOnADrawnSurfaceChangesNoPixel) {
    drawCurve(300, 300, 100, RGB(255, 0, 0));
    const std::vector<std::uint8_t> drawn = surface().bits();
    invalidated_.clear();
    setFillColour(image_, RGB(0, 255, 0));
    EXPECT_EQ(surface().bits(), drawn);
    EXPECT_TRUE(invalidated_.empty());
    // The next curve is in the pen colour, not the fill colour.
    drawCurve(300, 300, 150, RGB(0, 0, 255));
    bool blue = false;
    for (std::int32_t y = 0; y < 585; ++y) {
        for (std::int32_t x = 0; x < 705; ++x) {
            const TColor c = surface().pixel(x, y);
            // Green was set only as the fill colour, so a single green pixel would mean that it
            // had leaked into the drawing.
            ASSERT_NE(c, RGB(0, 255, 0));
            blue = blue || c == RGB(0, 0, 255);
        }
    }
    EXPECT_TRUE(blue);
}

TEST_F(ImageTest, FillColourFailsOnAnIconOrMetafileAndLeavesEverything) {
    for (const Held held : {Held::Icon, Held::Metafile}) {
        clearImage(image_);
        put(held);
        const TGraphic *before = image_.Picture().Graphic();
        expectNotABitmapFailure([this] { setFillColour(image_, RGB(1, 2, 3)); });
        EXPECT_EQ(image_.Picture().Graphic(), before);
        EXPECT_TRUE(invalidated_.empty());
    }
}

TEST_F(ImageTest, AnIconRefusesDrawingUntilCleared) {
    put(Held::Icon);
    // The curve fails at its first request for the canvas, before any line.
    expectNotABitmapFailure([this] { drawCurve(100, 100, 10, clBlack); });
    EXPECT_EQ(heldBy(image_), Held::Icon);
    clearImage(image_);
    drawCurve(100, 100, 10, RGB(0, 0, 255));
    EXPECT_EQ(surface().pixel(100, 100), RGB(0, 0, 255));
}

// An empty bitmap counts as a graphic, so Canvas() neither fails nor creates a surface; the lines
// have no pixels to land on and mark nothing.
TEST_F(ImageTest, AnEmptyBitmapSwallowsDrawingSilentlyUntilCleared) {
    put(Held::Empty);
    EXPECT_NO_THROW(drawCurve(100, 100, 50, RGB(255, 0, 0)));
    EXPECT_NO_THROW(setFillColour(image_, RGB(0, 255, 0)));
    EXPECT_EQ(heldBy(image_), Held::Empty);
    EXPECT_TRUE(invalidated_.empty());
    clearImage(image_);
    drawCurve(100, 100, 50, RGB(255, 0, 0));
    EXPECT_EQ(heldBy(image_), Held::Created);
    EXPECT_EQ(surface().pixel(100, 100), RGB(255, 0, 0));
}

TEST_F(ImageTest, ACurveOutsideASmallLoadedBitmapLeavesNoTrace) {
    put(Held::Loaded);
    const std::vector<std::uint8_t> before = surface().bits();
    EXPECT_NO_THROW(drawCurve(300, 300, 10, RGB(255, 0, 0)));
    EXPECT_EQ(surface().bits(), before);
    EXPECT_TRUE(invalidated_.empty());
}

TEST_F(ImageTest, ALargeLoadedBitmapKeepsWhatIsDrawnBeyondTheArea) {
    image_.Picture().SetGraphic(loadedBitmap(1000, 800));
    invalidated_.clear();
    // The petals reach to about x = 785: past the area's edge at 705 but still inside the
    // 1000-pixel bitmap.
    drawCurve(690, 300, 100, RGB(255, 0, 0));
    int hidden = 0;
    for (std::int32_t y = 0; y < 800; ++y) {
        for (std::int32_t x = 705; x < 1000; ++x) {
            hidden += surface().pixel(x, y) == RGB(255, 0, 0) ? 1 : 0;
        }
    }
    EXPECT_GT(hidden, 100);
    ASSERT_FALSE(invalidated_.empty());
    for (const TRect &area : invalidated_) {
        EXPECT_LE(area.right, 705);
        EXPECT_LE(area.bottom, 585);
        // A step drawn wholly beyond the edge must give no mark at all, not an empty one.
        EXPECT_FALSE(area.isEmpty());
    }
}

TEST_F(ImageTest, ACurveAcrossTheEdgeIsCutWithoutFailure) {
    EXPECT_NO_THROW(drawCurve(700, 5, 80, RGB(255, 0, 0)));
    EXPECT_NO_THROW(drawCurve(-30, -30, 40, RGB(255, 0, 0)));
    EXPECT_NO_THROW(drawCurve(std::numeric_limits<std::int32_t>::max(), 0, 1e9, RGB(0, 255, 0)));
    // The first step of the first curve runs from (700, 5) to (707, 5), so it crosses the last
    // column, 704, before being cut.
    EXPECT_EQ(surface().pixel(704, 5), RGB(255, 0, 0));
    for (const TRect &area : invalidated_) {
        EXPECT_GE(area.left, 0);
        EXPECT_GE(area.top, 0);
        EXPECT_LE(area.right, 705);
        EXPECT_LE(area.bottom, 585);
    }
}

TEST(ImageResources, AnUnobtainableSurfaceFailsAndIsTriedAgain) {
    // At four bytes a pixel this size would need about 2^64 bytes, so the surface cannot be had on
    // any machine.
    TImage huge(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max());
    int invalidations = 0;
    huge.setOnInvalidate([&invalidations](const TRect &) { ++invalidations; });
    // The second round shows that a failure leaves nothing behind: the picture still holds no
    // graphic, and the next access tries again and fails in the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)huge.Canvas();
            FAIL() << "no failure";
        } catch (const EOutOfResources &e) {
            EXPECT_EQ(e.Message(), "Out of system resources");
        }
        EXPECT_EQ(huge.Picture().Graphic(), nullptr);
    }
    EXPECT_THROW(setFillColour(huge, clBlack), EOutOfResources);
    EXPECT_EQ(invalidations, 0);
}

} // namespace
