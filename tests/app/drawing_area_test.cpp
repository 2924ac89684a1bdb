#include "form_fixture.h"
#include "support/metafile_test_writer.h"
#include "support/paint_counter.h"
#include "support/start_curve.h"

#include "app/color_grid.h"
#include "app/drawing_area.h"
#include "plot/plot_variables.h"
#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/canvas.h"
#include "surface/image.h"
#include "surface/metafile/metafile.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>

#include <tuple>
#include <vector>

namespace {

class DrawingAreaTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        area_ = control<DrawingArea>("Image1");
    }

    [[nodiscard]] QImage screen() const { return area_->grab().toImage(); }
    // What the window system holds for the area: only what was repainted
    // since it changed, unlike grab(), which paints the area afresh.
    [[nodiscard]] QImage onScreen() const {
        const QPoint at = area_->mapTo(form_.get(), QPoint(0, 0));
        return form_->screen()
            ->grabWindow(form_->winId(), at.x(), at.y(), area_->width(), area_->height())
            .toImage();
    }
    [[nodiscard]] QColor windowColour() const { return form_->palette().color(QPalette::Window); }

    // With a size of 0 every point of a curve is its centre, where the pen
    // stays: the canvas's pen position then tells where the command ran.
    void plotPointsOnly() { control<QLineEdit>("Edit3")->setText(QStringLiteral("0")); }
    [[nodiscard]] TPoint penPosition() const { return area_->image().Canvas().penPos(); }

    // The window system holds, over the whole area, exactly the surface's
    // pixels.
    void expectSurfaceOnScreen() const {
        const TBitmap *surface = area_->image().Picture().heldBitmap();
        ASSERT_NE(surface, nullptr);
        const QImage shot = onScreen();
        ASSERT_EQ(shot.size(), QSize(surface->Width(), surface->Height()));
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const TColor c = surface->pixel(x, y);
                ASSERT_EQ(shot.pixel(x, y), qRgb(GetRValue(c), GetGValue(c), GetBValue(c))) << x << ", " << y;
            }
        }
    }

    DrawingArea *area_ = nullptr;
};

TEST_F(DrawingAreaTest, ShowsOnlyTheWindowColourBeforeAnyPress) {
    EXPECT_EQ(area_->image().Picture().Graphic(), nullptr);
    const QImage shot = screen();
    ASSERT_EQ(shot.size(), QSize(705, 585));
    for (const QPoint point :
         {QPoint(0, 0), QPoint(704, 0), QPoint(352, 292), QPoint(0, 584), QPoint(704, 584)}) {
        EXPECT_EQ(shot.pixelColor(point), windowColour());
    }
}

TEST_F(DrawingAreaTest, ALeftPressDrawsTheCurveThroughItsStepPointsInOneRepaint) {
    QApplication::processEvents();
    PaintCounter paints(area_);
    form_->Image1MouseDown(area_, TMouseButton::mbLeft, ssLeft, 100, 100);
    EXPECT_EQ(paints.count, 0) << "a drawing change only schedules a repaint";
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 1);

    const TBitmap *surface = area_->image().Picture().heldBitmap();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width(), 705);
    EXPECT_EQ(surface->Height(), 585);
    EXPECT_EQ(Unit1::StepIndex, 361);

    // Each line paints its start pixel: the centre, then the points of steps
    // 1 to 359.
    const QImage shot = screen();
    std::vector<TPoint> starts = {{100, 100}};
    for (std::size_t step = 1; step < kStartCurve.size(); ++step) {
        const CurveOffset offset = kStartCurve.at(step - 1);
        starts.push_back({100 + offset.dx, 100 + offset.dy});
    }
    for (const TPoint &point : starts) {
        EXPECT_EQ(shot.pixel(point.X, point.Y), qRgb(0, 0, 0)) << point.X << "," << point.Y;
    }
    EXPECT_EQ(shot.pixel(200, 200), qRgb(255, 255, 255));
    EXPECT_EQ(shot.pixel(100, 120), qRgb(255, 255, 255));
    expectSurfaceOnScreen();

    // Later curves, large and small, reach the screen whole in one repaint.
    for (const char *size : {"300", "3", "1e9"}) {
        control<QLineEdit>("Edit3")->setText(QString::fromLatin1(size));
        paints.count = 0;
        form_->Image1MouseDown(area_, TMouseButton::mbLeft, ssLeft, 400, 200);
        QApplication::processEvents();
        EXPECT_EQ(paints.count, 1) << size;
        expectSurfaceOnScreen();
    }
}

// A curve that fails midway keeps the lines drawn before the failure, and
// they reach the screen.
TEST_F(DrawingAreaTest, TheLinesBeforeAFailingStepReachTheScreen) {
    form_->Image1MouseDown(area_, TMouseButton::mbLeft, ssLeft, 100, 100);
    QApplication::processEvents();
    control<QLineEdit>("Edit3")->setText(QStringLiteral("1e19"));
    EXPECT_THROW(form_->Image1MouseDown(area_, TMouseButton::mbLeft, ssLeft, 300, 300), EInvalidOp);
    EXPECT_EQ(Unit1::StepIndex, 12);
    QApplication::processEvents();
    ASSERT_EQ(area_->image().Picture().heldBitmap()->pixel(300, 300), clBlack);
    EXPECT_EQ(onScreen().pixel(300, 300), qRgb(0, 0, 0));
    expectSurfaceOnScreen();
}

TEST_F(DrawingAreaTest, EveryButtonPressRunsThePlotAtThePressedPoint) {
    plotPointsOnly();
    QSignalSpy presses(area_, &DrawingArea::mouseDown);
    const std::vector<std::tuple<Qt::MouseButton, TMouseButton, QPoint>> cases = {
        {Qt::LeftButton, TMouseButton::mbLeft, {10, 20}},
        {Qt::RightButton, TMouseButton::mbRight, {704, 584}},
        {Qt::MiddleButton, TMouseButton::mbMiddle, {0, 0}},
    };
    for (const auto &[button, expected, point] : cases) {
        click(area_, button, point);
        ASSERT_FALSE(presses.isEmpty());
        EXPECT_EQ(presses.takeLast().at(0).value<TMouseButton>(), expected);
        EXPECT_EQ(penPosition(), (TPoint{point.x(), point.y()}));
    }
    EXPECT_TRUE(presses.isEmpty());
    // Other buttons, releases and moves run nothing.
    click(area_, Qt::BackButton, {50, 50});
    moveTo(area_, {60, 60});
    EXPECT_TRUE(presses.isEmpty());
    EXPECT_EQ(penPosition(), (TPoint{0, 0}));
}

TEST_F(DrawingAreaTest, ADoubleClickRunsThePlotTwice) {
    plotPointsOnly();
    QSignalSpy presses(area_, &DrawingArea::mouseDown);
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, inWindow(area_, {40, 50}));
    ASSERT_EQ(presses.size(), 2);
    EXPECT_EQ(presses.at(0).at(1).value<TShiftState>() & ssDouble, 0);
    EXPECT_NE(presses.at(1).at(1).value<TShiftState>() & ssDouble, 0);
    EXPECT_EQ(presses.at(1).at(2).toInt(), 40);
    EXPECT_EQ(presses.at(1).at(3).toInt(), 50);
    EXPECT_EQ(penPosition(), (TPoint{40, 50}));
}

TEST_F(DrawingAreaTest, WhileTheLeftButtonIsHeldPressesAnywhereRunThePlotOutsideTheArea) {
    plotPointsOnly();
    QSignalSpy presses(area_, &DrawingArea::mouseDown);
    auto *grid = control<TColorGrid>("ColorGrid1");
    press(area_, Qt::LeftButton, {100, 100});

    // Over the colour grid, which is right of the area.
    const QPoint overGrid = area_->mapFrom(form_.get(), grid->mapTo(form_.get(), QPoint(5, 5)));
    press(area_, Qt::RightButton, overGrid);
    EXPECT_EQ(penPosition(), (TPoint{overGrid.x(), overGrid.y()}));
    EXPECT_GT(overGrid.x(), 705);
    release(area_, Qt::RightButton, overGrid);
    EXPECT_EQ(grid->BackgroundIndex(), 0) << "the grid did not get the press";

    // Above and left of the area: negative coordinates.
    press(area_, Qt::MiddleButton, {-6, -14});
    EXPECT_EQ(penPosition(), (TPoint{-6, -14}));
    release(area_, Qt::MiddleButton, {-6, -14});
    release(area_, Qt::LeftButton, {-6, -14});
    EXPECT_EQ(presses.size(), 3);

    // Once the left button is up, a press outside is not the area's.
    click(grid, Qt::RightButton, {30, 30});
    EXPECT_EQ(presses.size(), 3);
    EXPECT_EQ(grid->BackgroundIndex(), 5);
}

TEST_F(DrawingAreaTest, APressOutsideHeldByAnotherButtonIsNotTheAreas) {
    plotPointsOnly();
    QSignalSpy presses(area_, &DrawingArea::mouseDown);
    press(area_, Qt::RightButton, {100, 100});
    press(area_, Qt::LeftButton, {-6, -14});
    release(area_, Qt::LeftButton, {-6, -14});
    release(area_, Qt::RightButton, {-6, -14});
    EXPECT_EQ(presses.size(), 1);
    EXPECT_EQ(penPosition(), (TPoint{100, 100}));
}

// A press that reaches the area straight, with the buttons held as given.
void sendPress(DrawingArea *area, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), QPointF(area->mapToGlobal(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(area, &event);
}

// The left button's release can go to another window (the error box that a
// failed plot opens takes it): the area then must not go on keeping the mouse.
TEST_F(DrawingAreaTest, ALeftReleaseThatWentElsewhereEndsTheHold) {
    plotPointsOnly();
    QSignalSpy presses(area_, &DrawingArea::mouseDown);
    sendPress(area_, Qt::LeftButton, Qt::LeftButton, {100, 100});
    sendPress(area_, Qt::RightButton, Qt::RightButton, {50, 60});
    ASSERT_EQ(presses.size(), 2);
    sendPress(area_, Qt::MiddleButton, Qt::RightButton | Qt::MiddleButton, {-6, -14});
    EXPECT_EQ(presses.size(), 2);
    EXPECT_EQ(penPosition(), (TPoint{50, 60}));
}

// Scaled for another screen or font, the area is larger or smaller than 705 x
// 585; a surface created then has the area's size.
TEST_F(DrawingAreaTest, TheSurfaceTakesTheAreasSize) {
    area_->resize(800, 650);
    QApplication::processEvents();
    press(area_, Qt::LeftButton, {720, 400});
    release(area_, Qt::LeftButton, {720, 400});
    const TBitmap *surface = area_->image().Picture().heldBitmap();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width(), 800);
    EXPECT_EQ(surface->Height(), 650);
    EXPECT_EQ(penPosition().X, 720);
}

QAction *menuAction(const QMenuBar *bar, const char *name) {
    for (QAction *action : bar->actions()) {
        if (action->objectName() == QLatin1String(name)) {
            return action;
        }
    }
    return nullptr;
}

TEST_F(DrawingAreaTest, CreateMakesTheWhiteSurfaceAndClearRepaintsAtOnce) {
    QMenuBar *bar = form_->menuBar();
    QAction *create = menuAction(bar, "N4");
    QAction *clear = menuAction(bar, "N6");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(clear, nullptr);
    auto *grid = control<TColorGrid>("ColorGrid1");
    grid->SetBackgroundIndex(9);

    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(create).center());
    QApplication::processEvents();
    ASSERT_NE(area_->image().Picture().heldBitmap(), nullptr);
    EXPECT_EQ(area_->image().Canvas().Brush().Color, TColor{0x0000FF});
    QImage shot = screen();
    for (const QPoint point : {QPoint(0, 0), QPoint(704, 584), QPoint(300, 300)}) {
        EXPECT_EQ(shot.pixel(point), qRgb(255, 255, 255)) << "the fill colour paints nothing";
    }

    press(area_, Qt::LeftButton, {300, 300});
    release(area_, Qt::LeftButton, {300, 300});
    QApplication::processEvents();
    EXPECT_EQ(screen().pixel(300, 300), qRgb(0, 0, 0));

    PaintCounter paints(area_);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(clear).center());
    EXPECT_GE(paints.count, 1) << "cleared on screen before the command returns";
    EXPECT_EQ(area_->image().Picture().Graphic(), nullptr);
    shot = screen();
    for (const QPoint point : {QPoint(0, 0), QPoint(300, 300), QPoint(704, 584)}) {
        EXPECT_EQ(shot.pixelColor(point), windowColour());
    }
    // Clearing again, with nothing there, changes nothing.
    clear->trigger();
    EXPECT_EQ(area_->image().Picture().Graphic(), nullptr);
}

// A 10 x 10 graphic whose drawing reaches far beyond its rectangle, as a
// metafile's records may.
class SpillingGraphic final : public TGraphic {
public:
    [[nodiscard]] std::int32_t Width() const override { return 10; }
    [[nodiscard]] std::int32_t Height() const override { return 10; }
    void Draw(QPainter &painter, const TRect & /*dest*/) const override {
        painter.fillRect(QRect(300, 200, 50, 40), QColor(255, 0, 0));
    }
};

TEST_F(DrawingAreaTest, WhatAReplacedPictureDrewOutsideItsRectangleIsRepainted) {
    area_->image().Picture().SetGraphic(std::make_unique<SpillingGraphic>());
    QApplication::processEvents();
    ASSERT_EQ(onScreen().pixel(320, 220), qRgb(255, 0, 0));
    (void)area_->image().Picture().Bitmap(); // what a save leaves
    QApplication::processEvents();
    EXPECT_EQ(onScreen().pixelColor(320, 220), windowColour());
}

TEST_F(DrawingAreaTest, AMetafileThatCombinesWithThePixelsBeneathShowsTheSameAtEveryRepaint) {
    // A solid ellipse with holes around it, and an XOR line across it all.
    metafile_test::EmfWriter emf(metafile_test::frameFor(200), metafile_test::frameFor(100));
    emf.record(metafile::EMR_CREATEBRUSHINDIRECT, {1, metafile::BS_SOLID, 0x00FF00, 0})
        .record(metafile::EMR_SELECTOBJECT, {1})
        .record(metafile::EMR_ELLIPSE, {0, 0, 100, 100});
    emf.record(metafile::EMR_CREATEPEN, {2, metafile::PS_SOLID, 0, 0, 0x0000FF})
        .record(metafile::EMR_SELECTOBJECT, {2})
        .record(metafile::EMR_SETROP2, {metafile::R2_XORPEN})
        .record(metafile::EMR_MOVETOEX, {10, 40})
        .record(metafile::EMR_LINETO, {190, 40});
    area_->image().Picture().SetGraphic(TMetafile::loadFromBytes(emf.bytes()));
    QApplication::processEvents();
    const QImage first = onScreen();
    // The line's pixels over the window colour and over the ellipse.
    auto crossed = [&](int x, QRgb beneath) {
        for (int y = 30; y < 50; ++y) {
            if (first.pixel(x, y) == (beneath ^ 0xFF0000)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(crossed(150, windowColour().rgb()));
    EXPECT_TRUE(crossed(50, qRgb(0, 255, 0)));
    EXPECT_EQ(first.pixel(150, 10), windowColour().rgb());
    EXPECT_EQ(first.pixel(50, 10), qRgb(0, 255, 0));
    // Repainted whole, then in parts.
    area_->repaint();
    EXPECT_EQ(onScreen(), first);
    area_->repaint(QRect(40, 30, 130, 40));
    area_->repaint(QRect(0, 0, 60, 60));
    EXPECT_EQ(onScreen(), first);
}

TEST_F(DrawingAreaTest, AMetafileShowsWhatItsDrawingOverTheWindowColourGivesAtEveryRepaint) {
    // Text's partly covered pixels over holes of an ordinary picture.
    metafile_test::EmfWriter emf(metafile_test::frameFor(200), metafile_test::frameFor(100));
    emf.record(metafile::EMR_CREATEBRUSHINDIRECT, {1, metafile::BS_SOLID, 0x00FF00, 0})
        .record(metafile::EMR_SELECTOBJECT, {1})
        .record(metafile::EMR_ELLIPSE, {0, 0, 100, 100});
    std::vector<std::uint8_t> font;
    metafile_test::putU32(font, 2);
    metafile_test::putU32(font, static_cast<std::uint32_t>(-14)); // height
    font.resize(4 + 92, 0);
    emf.raw(metafile::EMR_EXTCREATEFONTINDIRECTW, font)
        .record(metafile::EMR_SELECTOBJECT, {2})
        .record(metafile::EMR_SETBKMODE, {metafile::TRANSPARENT});
    emf.raw(metafile::EMR_EXTTEXTOUTW, metafile_test::extTextOutW(20, 40, u"The quick brown fox"));
    const std::vector<std::uint8_t> bytes = emf.bytes();
    area_->image().Picture().SetGraphic(TMetafile::loadFromBytes(bytes));
    QApplication::processEvents();
    const QImage first = onScreen();
    // The same as the window colour with the picture drawn over it.
    QImage expected(first.size(), QImage::Format_RGB32);
    expected.fill(windowColour());
    {
        QPainter painter(&expected);
        const auto metafile = TMetafile::loadFromBytes(bytes);
        metafile->Draw(painter, {0, 0, metafile->Width(), metafile->Height()});
    }
    if (area_->devicePixelRatioF() == 1) {
        EXPECT_EQ(first.convertToFormat(QImage::Format_RGB32), expected);
    }
    EXPECT_NE(first.pixel(50, 10), windowColour().rgb());
    area_->repaint();
    EXPECT_EQ(onScreen(), first);
    area_->repaint(QRect(40, 30, 130, 40));
    area_->repaint(QRect(0, 0, 60, 60));
    EXPECT_EQ(onScreen(), first);
}

TEST_F(DrawingAreaTest, APlotTakesTheGridsForegroundColour) {
    auto *grid = control<TColorGrid>("ColorGrid1");
    click(grid, Qt::LeftButton, grid->cellRect(12).center());
    ASSERT_EQ(grid->foregroundColor(), TColor{0xFF0000});
    click(area_, Qt::LeftButton, {200, 200});
    QApplication::processEvents();
    EXPECT_EQ(screen().pixel(200, 200), qRgb(0, 0, 255));
}

} // namespace
