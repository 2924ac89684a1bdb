#include "surface/bitmap.h"
#include "surface/canvas.h"
#include "surface/picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A graphic that is not a bitmap, paints its own rectangle and tells when it
// is destroyed.
class TrackedGraphic final : public TGraphic {
public:
    TrackedGraphic(std::int32_t width, std::int32_t height, bool &destroyed)
        : width_(width), height_(height), destroyed_(destroyed) {}
    ~TrackedGraphic() override { destroyed_ = true; }
    [[nodiscard]] std::int32_t Width() const override { return width_; }
    [[nodiscard]] std::int32_t Height() const override { return height_; }
    void Draw(QPainter & /*painter*/, const TRect & /*dest*/) const override {}
    [[nodiscard]] TRect drawnArea() const override { return {0, 0, width_, height_}; }

private:
    std::int32_t width_;
    std::int32_t height_;
    // Refers to a flag owned by the test. The fixture's picture outlives the test body's locals,
    // so the graphic must be replaced or removed before that flag goes out of scope.
    bool &destroyed_;
};

// A graphic that knows its size but not where its drawing reaches, as a
// metafile whose records paint beyond its frame.
class UnboundedGraphic final : public TGraphic {
public:
    // Only the size is given here; drawnArea() is left to the base class, and the tests expect
    // kEverywhere for it.
    [[nodiscard]] std::int32_t Width() const override { return 16; }
    [[nodiscard]] std::int32_t Height() const override { return 8; }
    void Draw(QPainter & /*painter*/, const TRect & /*dest*/) const override {}
};

class PictureTest : public ::testing::Test {
protected:
    PictureTest() {
        picture_.SetOnChange([this](const TRect &area) { notices_.push_back(area); });
    }

    TPicture picture_;
    std::vector<TRect> notices_;
};

TEST_F(PictureTest, AReplacementDestroysTheOldGraphicAndReportsBothAreas) {
    bool firstGone = false;
    bool secondGone = false;
    picture_.SetGraphic(std::make_unique<TrackedGraphic>(30, 10, firstGone));
    picture_.SetGraphic(std::make_unique<TrackedGraphic>(20, 40, secondGone));
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(secondGone);
    // Being an ASSERT, this ends the test before a short list could be indexed out of range.
    ASSERT_EQ(notices_.size(), 2U);
    EXPECT_EQ(notices_[0], (TRect{0, 0, 30, 10}));
    // One notice covers both graphics: 30x10 and 20x40 together span the larger width and the
    // larger height, 30x40.
    EXPECT_EQ(notices_[1], (TRect{0, 0, 30, 40}));
    // Removing the graphic also destroys it while secondGone is still in scope.
    picture_.SetGraphic(nullptr);
    EXPECT_TRUE(secondGone);
    EXPECT_EQ(picture_.Graphic(), nullptr);
    ASSERT_EQ(notices_.size(), 3U);
    EXPECT_EQ(notices_[2], (TRect{0, 0, 20, 40}));
}

// Whatever replaces such a graphic, or is replaced by it, everything it may
// have painted is reported.
TEST_F(PictureTest, AReplacementReportsAllAGraphicOfUnknownReachMayHavePainted) {
    picture_.SetGraphic(std::make_unique<UnboundedGraphic>());
    picture_.Bitmap(); // an empty bitmap takes its place, as a save does
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(3);
    bitmap->SetHeight(2);
    picture_.SetGraphic(std::move(bitmap));
    ASSERT_EQ(notices_.size(), 3U);
    EXPECT_EQ(notices_[0], kEverywhere);
    EXPECT_EQ(notices_[1], kEverywhere);
    EXPECT_EQ(notices_[2], (TRect{0, 0, 3, 2})) << "a bitmap paints only its own rectangle";
}

TEST_F(PictureTest, PassesOnTheChangesOfItsBitmap) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(10);
    bitmap->SetHeight(10);
    // Taken before the move, which hands over ownership but leaves the bitmap at the same address.
    TBitmap &held = *bitmap;
    picture_.SetGraphic(std::move(bitmap));
    notices_.clear();
    TCanvas &canvas = held.Canvas();
    canvas.MoveTo(2, 3);
    canvas.Pen().Color = RGB(1, 2, 3); // neither moving nor colouring reports
    EXPECT_TRUE(notices_.empty());
    canvas.LineTo(6, 5);
    ASSERT_EQ(notices_.size(), 1U);
    // The rectangle holds corners, not a size: the line runs from (2, 3) to (6, 5).
    EXPECT_EQ(notices_[0], (TRect{2, 3, 6, 5}));
    EXPECT_EQ(picture_.heldBitmap(), &held);
}

TEST_F(PictureTest, BitmapOfAnEmptyPictureIsANewEmptyBitmap) {
    TBitmap &bitmap = picture_.Bitmap();
    EXPECT_EQ(picture_.Graphic(), &bitmap);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_FALSE(bitmap.hasPixels());
    // Filling an empty picture counts as a change even though the new bitmap is 0 by 0.
    EXPECT_EQ(notices_.size(), 1U);
}

TEST_F(PictureTest, BitmapReplacesAGraphicThatIsNoBitmap) {
    bool gone = false;
    picture_.SetGraphic(std::make_unique<TrackedGraphic>(32, 32, gone));
    // Asking for the held bitmap leaves another kind of graphic in place, whereas Bitmap() below
    // replaces it.
    EXPECT_EQ(picture_.heldBitmap(), nullptr);
    notices_.clear();
    TBitmap &bitmap = picture_.Bitmap();
    EXPECT_TRUE(gone);
    EXPECT_EQ(picture_.heldBitmap(), &bitmap);
    EXPECT_TRUE(bitmap.empty());
    ASSERT_EQ(notices_.size(), 1U);
    // The new bitmap is empty, so the area is that of the old graphic alone.
    EXPECT_EQ(notices_[0], (TRect{0, 0, 32, 32}));
}

TEST_F(PictureTest, BitmapOfABitmapIsThatBitmapUnchanged) {
    auto loaded = std::make_unique<TBitmap>();
    loaded->SetWidth(4);
    loaded->SetHeight(4);
    TBitmap *held = loaded.get();
    picture_.SetGraphic(std::move(loaded));
    notices_.clear();
    // Equal addresses show that the same object is returned, not a copy.
    EXPECT_EQ(&picture_.Bitmap(), held);
    EXPECT_EQ(held->Width(), 4);
    EXPECT_TRUE(notices_.empty());
}

} // namespace
