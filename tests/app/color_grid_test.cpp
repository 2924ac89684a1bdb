#include "form_fixture.h"

#include "app/color_grid.h"
#include "app/system_colours.h"

#include <QLineEdit>

#include <array>
#include <vector>

namespace {

struct CellColour {
    TColor value;
    TColor mark;
};

// Cell colours of the grid and the colour a mark is written in on each.
constexpr std::array<CellColour, 16> kCells = {{
    {0x000000, 0xFFFFFF},
    {0x000080, 0xFFFF00},
    {0x008000, 0xFF00FF},
    {0x008080, 0xFF0000},
    {0x800000, 0x00FFFF},
    {0x800080, 0x00FF00},
    {0x808000, 0x0000FF},
    {0xC0C0C0, 0x000000},
    {0x808080, 0x000000},
    {0x0000FF, 0xFFFF00},
    {0x00FF00, 0xFF00FF},
    {0x00FFFF, 0xFF0000},
    {0xFF0000, 0x00FFFF},
    {0xFF00FF, 0x00FF00},
    {0xFFFF00, 0x0000FF},
    {0xFFFFFF, 0x000000},
}};

QRgb rgbOf(TColor colour) { return qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour)); }

class ColorGridTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        grid_ = control<TColorGrid>("ColorGrid1");
    }

    [[nodiscard]] QImage shot() const { return grid_->grab().toImage(); }

    // The pixels of a cell's colour area that are in the given colour.
    [[nodiscard]] static int pixelsIn(const QImage &image, const QRect &cell, TColor colour) {
        int count = 0;
        for (int y = cell.top() + 3; y <= cell.bottom() - 3; ++y) {
            for (int x = cell.left() + 3; x <= cell.right() - 3; ++x) {
                count += image.pixel(x, y) == rgbOf(colour) ? 1 : 0;
            }
        }
        return count;
    }

    // The cells that carry a mark: their colour area shows the mark's colour.
    [[nodiscard]] std::vector<int> markedCells() const {
        const QImage image = shot();
        std::vector<int> marked;
        for (int cell = 0; cell < 16; ++cell) {
            if (pixelsIn(image, grid_->cellRect(cell), kCells.at(cell).mark) > 0) {
                marked.push_back(cell);
            }
        }
        return marked;
    }

    [[nodiscard]] QImage cellImage(int cell) const { return shot().copy(grid_->cellRect(cell)); }

    void leftDrag(int fromCell, QPoint to) {
        press(grid_, Qt::LeftButton, grid_->cellRect(fromCell).center());
        moveTo(grid_, to);
        release(grid_, Qt::LeftButton, to);
    }

    TColorGrid *grid_ = nullptr;
};

TEST_F(ColorGridTest, DrawsEachCellWithAFrameASunkenBevelAndItsColour) {
    grid_->SetForegroundIndex(15);
    grid_->SetBackgroundIndex(15);
    const QImage image = shot();
    ASSERT_EQ(image.size(), QSize(88, 88));
    const QRgb face = systemColour(SystemColour::clBtnFace).rgb();
    const QRgb shadow = systemColour(SystemColour::clBtnShadow).rgb();
    const QRgb light = systemColour(SystemColour::clBtnHighlight).rgb();
    for (int cell = 0; cell < 15; ++cell) {
        SCOPED_TRACE(cell);
        const QRect rect = grid_->cellRect(cell);
        ASSERT_EQ(rect, QRect((cell % 4) * 22, (cell / 4) * 22, 22, 22));
        const int x = rect.left();
        const int y = rect.top();
        EXPECT_EQ(image.pixel(x, y + 10), face);
        EXPECT_EQ(image.pixel(x + 10, y), face);
        EXPECT_EQ(image.pixel(x + 21, y + 10), face);
        EXPECT_EQ(image.pixel(x + 10, y + 21), face);
        for (const int ring : {1, 2}) {
            EXPECT_EQ(image.pixel(x + ring, y + 10), shadow) << "left, ring " << ring;
            EXPECT_EQ(image.pixel(x + 10, y + ring), shadow) << "top, ring " << ring;
            EXPECT_EQ(image.pixel(x + 21 - ring, y + 10), light) << "right, ring " << ring;
            EXPECT_EQ(image.pixel(x + 10, y + 21 - ring), light) << "bottom, ring " << ring;
        }
        EXPECT_EQ(pixelsIn(image, rect, kCells.at(cell).value), 16 * 16);
    }
}

TEST_F(ColorGridTest, ReadoutsAndMarkColoursFollowTheColourTable) {
    for (int cell = 0; cell < 16; ++cell) {
        EXPECT_EQ(TColorGrid::cellColor(cell), kCells.at(cell).value) << cell;
        EXPECT_EQ(TColorGrid::markColor(kCells.at(cell).value), kCells.at(cell).mark) << cell;
    }
}

TEST_F(ColorGridTest, StartsWithOneFBMarkInWhiteOnBlack) {
    EXPECT_EQ(grid_->foregroundColor(), TColor{0});
    EXPECT_EQ(grid_->backgroundColor(), TColor{0});
    EXPECT_EQ(markedCells(), std::vector<int>{0});
    // The mark is centred in its cell.
    const QImage image = shot();
    QRect marked;
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 22; ++x) {
            if (image.pixel(x, y) == qRgb(255, 255, 255)) {
                marked |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_FALSE(marked.isEmpty());
    EXPECT_NEAR(marked.center().x(), 11, 2);
    EXPECT_NEAR(marked.center().y(), 11, 2);
}

TEST_F(ColorGridTest, LeftAndRightClicksPickForegroundAndBackground) {
    const QImage fbOnBlack = cellImage(0);
    click(grid_, Qt::LeftButton, grid_->cellRect(9).center());
    EXPECT_EQ(grid_->ForegroundIndex(), 9);
    EXPECT_EQ(grid_->foregroundColor(), TColor{0x0000FF});
    EXPECT_EQ(grid_->backgroundColor(), TColor{0});
    EXPECT_EQ(markedCells(), (std::vector<int>{0, 9}));
    const QImage bgOnBlack = cellImage(0);
    const QImage fgOnRed = cellImage(9);
    EXPECT_NE(bgOnBlack, fbOnBlack) << "BG is not FB";

    click(grid_, Qt::RightButton, grid_->cellRect(9).center());
    EXPECT_EQ(grid_->BackgroundIndex(), 9);
    EXPECT_EQ(grid_->foregroundColor(), TColor{0x0000FF});
    EXPECT_EQ(grid_->backgroundColor(), TColor{0x0000FF});
    EXPECT_EQ(markedCells(), std::vector<int>{9});
    EXPECT_NE(cellImage(9), fgOnRed) << "FB is not FG";

    click(grid_, Qt::MiddleButton, grid_->cellRect(3).center());
    EXPECT_EQ(grid_->ForegroundIndex(), 9);
    EXPECT_EQ(grid_->BackgroundIndex(), 9);
}

TEST_F(ColorGridTest, RedrawsOnlyTheCellsThatChange) {
    QApplication::processEvents();
    struct Recorder : QObject {
        QRegion painted;
        bool eventFilter(QObject * /*watched*/, QEvent *event) override {
            if (event->type() == QEvent::Paint) {
                painted |= static_cast<QPaintEvent *>(event)->region();
            }
            return false;
        }
    } recorder;
    grid_->installEventFilter(&recorder);
    grid_->SetForegroundIndex(6);
    QApplication::processEvents();
    EXPECT_EQ(recorder.painted, QRegion(grid_->cellRect(0)) | QRegion(grid_->cellRect(6)));
    recorder.painted = {};
    grid_->SetForegroundIndex(6);
    QApplication::processEvents();
    EXPECT_TRUE(recorder.painted.isEmpty()) << "the same cell again redraws nothing";
}

struct DragCase {
    const char *edge;
    int fromCell;
    QPoint to; // relative to the grid
    int cell;
};

TEST_F(ColorGridTest, ADragBeyondAnEdgePicksTheNearestCellOnIt) {
    const std::vector<DragCase> cases = {
        {"right of row 2", 8, {88 + 10, 50}, 11},     {"above column 0", 8, {5, -20}, 0},
        {"above column 2", 8, {50, -3}, 2},           {"above column 3", 8, {87, -1}, 3},
        {"left of row 1", 10, {-30, 30}, 4},          {"below column 1", 2, {30, 88 + 25}, 13},
        {"beyond the corner", 5, {-40, 88 + 40}, 12},
    };
    for (const DragCase &row : cases) {
        SCOPED_TRACE(row.edge);
        leftDrag(row.fromCell, row.to);
        EXPECT_EQ(grid_->ForegroundIndex(), row.cell);
        EXPECT_EQ(grid_->BackgroundIndex(), 0);
    }
    // Moves after the release change nothing.
    moveTo(grid_, grid_->cellRect(15).center());
    EXPECT_EQ(grid_->ForegroundIndex(), 12);

    press(grid_, Qt::RightButton, grid_->cellRect(0).center());
    moveTo(grid_, {95, 10});
    release(grid_, Qt::RightButton, {95, 10});
    EXPECT_EQ(grid_->BackgroundIndex(), 3);
}

TEST_F(ColorGridTest, NeverTakesTheFocus) {
    auto *edit3 = control<QLineEdit>("Edit3");
    edit3->setFocus(Qt::MouseFocusReason);
    click(grid_, Qt::LeftButton, grid_->cellRect(7).center());
    EXPECT_EQ(grid_->ForegroundIndex(), 7);
    EXPECT_EQ(QApplication::focusWidget(), edit3);
    EXPECT_EQ(grid_->focusPolicy(), Qt::NoFocus);
}

} // namespace

namespace {

// Only a held left button keeps the mouse for the drawing area: with the
// right one held from a press there, the grid takes a press on it.
TEST_F(ColorGridTest, APressOnTheGridWhileTheRightButtonIsHeldFromTheDrawingAreaIsTheGrids) {
    auto *area = control<QWidget>("Image1");
    press(area, Qt::RightButton, {100, 100});
    press(grid_, Qt::LeftButton, grid_->cellRect(9).center());
    EXPECT_EQ(grid_->ForegroundIndex(), 9);
    // The drag is the grid's until its button goes up.
    moveTo(grid_, grid_->cellRect(10).center());
    EXPECT_EQ(grid_->ForegroundIndex(), 10);
    release(grid_, Qt::LeftButton, grid_->cellRect(10).center());
    moveTo(grid_, grid_->cellRect(11).center());
    EXPECT_EQ(grid_->ForegroundIndex(), 10) << "the drag ended with its button";
    release(grid_, Qt::RightButton, grid_->cellRect(11).center());
    EXPECT_EQ(grid_->BackgroundIndex(), 0);

    // A middle press on the grid, while the right button is held, picks nothing.
    press(area, Qt::RightButton, {100, 100});
    press(grid_, Qt::MiddleButton, grid_->cellRect(3).center());
    release(grid_, Qt::MiddleButton, grid_->cellRect(3).center());
    release(grid_, Qt::RightButton, grid_->cellRect(3).center());
    EXPECT_EQ(grid_->ForegroundIndex(), 10);
    EXPECT_EQ(grid_->BackgroundIndex(), 0);
}

} // namespace
