// The program as a user meets it: started on an X server, pressed with the
// mouse through xdotool, its window's pixels read back from the server.

#include "x_session.h"

#include "plot/plot_variables.h"
#include "plot/rose_curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace {

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = MissingTool()) {
            GTEST_SKIP() << *missing << " is not installed";
        }
        session_ = std::make_unique<XSession>();
        const auto failure = session_->Start(POLARPLOT_EXECUTABLE);
        ASSERT_FALSE(failure.has_value()) << *failure;
        geometry_ = session_->Geometry();
    }

    [[nodiscard]] Snapshot screen() const { return session_->Read(0, 0, geometry_.width, geometry_.height); }

    void press(const std::string &button, Point at, const std::string &command = "click") const {
        session_->MoveTo(at.x, at.y);
        ASSERT_TRUE(session_->Xdotool({command, button}).has_value());
    }

    // Waits until the pixel at `at` of the window has the colour, and returns
    // the screen as it then is.
    [[nodiscard]] std::optional<Snapshot> waitFor(Point at, Rgb colour) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            Snapshot shot = screen();
            if (shot.Width() > 0 && shot.At(at.x, at.y) == colour) {
                // One more read, so that a repaint under way has finished.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return screen();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // The pixels a curve with the window's starting values (K = 6, A = B = 1,
    // size 10) paints around a centre in the area: each line's start pixel.
    [[nodiscard]] static std::vector<Point> curveStarts(Point centre) {
        Unit1::FactorK = 6.0;
        Unit1::CoefA = 1.0;
        Unit1::CoefB = 1.0;
        Unit1::CurveSize = 10.0;
        std::vector<Point> starts = {centre};
        for (int step = 1; step < kCurveSteps; ++step) {
            const TPoint point = ComputeStep(step, centre.x, centre.y);
            starts.push_back({point.X, point.Y});
        }
        return starts;
    }

    static void expectCurve(const Snapshot &shot, Point origin, Point centre) {
        int checked = 0;
        for (const Point &start : curveStarts(centre)) {
            if (start.x < 0 || start.y < 0 || start.x >= kAreaWidth || start.y >= kAreaHeight) {
                continue;
            }
            ++checked;
            EXPECT_EQ(shot.At(origin.x + start.x, origin.y + start.y), kBlack)
                << "step point " << start.x << "," << start.y << " of the curve around " << centre.x << ","
                << centre.y;
        }
        EXPECT_GT(checked, 0);
    }

    // The first press, at a point surely inside the area, shows the surface.
    void firstPlot() {
        press("1", {300, 300});
        const auto shot = waitFor({300, 300}, kBlack);
        ASSERT_TRUE(shot.has_value()) << "the first curve did not appear";
        const auto origin = FindSurfaceOrigin(*shot);
        ASSERT_TRUE(origin.has_value()) << "no white surface of 705 x 585 pixels";
        origin_ = *origin;
        expectCurve(*shot, origin_, {300 - origin_.x, 300 - origin_.y});
    }

    [[nodiscard]] Point inWindow(Point inArea) const { return {origin_.x + inArea.x, origin_.y + inArea.y}; }

    std::unique_ptr<XSession> session_;
    WindowGeometry geometry_;
    Point origin_{};
};

TEST_F(EndToEndTest, TheWindowShowsAtItsPlaceWithItsCaptionClassAndIcon) {
    EXPECT_EQ(geometry_.x, 255);
    EXPECT_EQ(geometry_.y, 280);
    EXPECT_EQ(geometry_.width, 865);
    EXPECT_EQ(geometry_.height, 663);
    // The caption as UTF-8, the same in every locale; the legacy title is
    // the locale's rendering of it and is not compared.
    EXPECT_EQ(session_->Property("_NET_WM_NAME"), kCaption) << "no application name appended";
    EXPECT_EQ(session_->Property("WM_CLASS"), std::string("polarplot\0polarplot\0", 20));
    EXPECT_GE(session_->Property("_NET_WM_ICON").size(), 8U + 4U * 16U * 16U);

    // Before any press the area shows the window colour, not white.
    const Snapshot shot = screen();
    ASSERT_GT(shot.Width(), 0);
    const Rgb face = shot.At(300, 300);
    EXPECT_NE(face, kWhite);
    EXPECT_EQ(shot.At(20, 100), face);
    EXPECT_EQ(shot.At(700, 580), face);
}

TEST_F(EndToEndTest, PressesOfEveryButtonDrawTheCurveThroughItsStepPoints) {
    firstPlot();
    const std::vector<std::pair<std::string, Point>> presses = {
        {"3", {100, 100}}, {"2", {600, 80}}, {"1", {40, 540}}, {"3", {3, 3}}, {"1", {700, 580}},
    };
    for (const auto &[button, centre] : presses) {
        SCOPED_TRACE("button " + button);
        press(button, inWindow(centre));
        const auto shot = waitFor(inWindow(centre), kBlack);
        ASSERT_TRUE(shot.has_value());
        expectCurve(*shot, origin_, centre);
    }
}

TEST_F(EndToEndTest, ADoubleClickAndAPressOutsideWhileTheLeftButtonIsHeld) {
    firstPlot();
    session_->MoveTo(inWindow({200, 200}).x, inWindow({200, 200}).y);
    ASSERT_TRUE(session_->Xdotool({"click", "--repeat", "2", "--delay", "50", "1"}).has_value());
    auto shot = waitFor(inWindow({200, 200}), kBlack);
    ASSERT_TRUE(shot.has_value());
    expectCurve(*shot, origin_, {200, 200});

    // Left held from a press on the area; a right press left of the area
    // draws around a point of negative x, of which the right part shows.
    press("1", inWindow({400, 400}), "mousedown");
    session_->MoveTo(inWindow({-5, 250}).x, inWindow({-5, 250}).y);
    ASSERT_TRUE(session_->Xdotool({"click", "3"}).has_value());
    ASSERT_TRUE(session_->Xdotool({"mouseup", "1"}).has_value());
    const std::vector<Point> outside = curveStarts({-5, 250});
    const auto shown = std::find_if(outside.begin(), outside.end(), [](const Point &p) { return p.x >= 0; });
    ASSERT_NE(shown, outside.end());
    shot = waitFor(inWindow(*shown), kBlack);
    ASSERT_TRUE(shot.has_value()) << "no curve around the point outside the area";
    expectCurve(*shot, origin_, {-5, 250});
    expectCurve(*shot, origin_, {400, 400});
}

// The menu bar's items, left to right: the centres of the runs of text
// columns above the drawing area, told apart by the gaps between them.
std::vector<Point> menuItems(const Snapshot &shot, int below) {
    const auto isText = [](Rgb pixel) { return pixel.red < 96 && pixel.green < 96 && pixel.blue < 96; };
    std::vector<int> top(static_cast<std::size_t>(shot.Width()), -1);
    std::vector<int> bottom(static_cast<std::size_t>(shot.Width()), -1);
    for (int x = 0; x < shot.Width(); ++x) {
        for (int y = 0; y < below; ++y) {
            if (isText(shot.At(x, y))) {
                auto &first = top[static_cast<std::size_t>(x)];
                first = first < 0 ? y : first;
                bottom[static_cast<std::size_t>(x)] = y;
            }
        }
    }
    std::vector<Point> items;
    int start = -1;
    int last = -100;
    int rowTop = below;
    int rowBottom = 0;
    const auto finish = [&] {
        if (start >= 0) {
            items.push_back({(start + last) / 2, (rowTop + rowBottom) / 2});
        }
    };
    for (int x = 0; x < shot.Width(); ++x) {
        if (top[static_cast<std::size_t>(x)] < 0) {
            continue;
        }
        if (x - last > 8) {
            finish();
            start = x;
            rowTop = below;
            rowBottom = 0;
        }
        last = x;
        rowTop = std::min(rowTop, top[static_cast<std::size_t>(x)]);
        rowBottom = std::max(rowBottom, bottom[static_cast<std::size_t>(x)]);
    }
    finish();
    return items;
}

TEST_F(EndToEndTest, CreateAndClearFromTheMenuBar) {
    firstPlot();
    const std::vector<Point> items = menuItems(screen(), origin_.y - 16);
    ASSERT_EQ(items.size(), 3U) << "Файл, Создать, Очистить";

    const Rgb face = screen().At(inWindow({-4, 300}).x, inWindow({-4, 300}).y);
    ASSERT_NE(face, kWhite);
    press("1", items[2]);
    auto shot = waitFor(inWindow({352, 292}), face);
    ASSERT_TRUE(shot.has_value()) << "Очистить left the surface on screen";
    for (const Point at : {Point{0, 0}, Point{300, 300}, Point{704, 584}}) {
        EXPECT_EQ(shot->At(inWindow(at).x, inWindow(at).y), face);
    }

    press("1", items[1]);
    shot = waitFor(inWindow({352, 292}), kWhite);
    ASSERT_TRUE(shot.has_value()) << "Создать showed no white surface";
    for (const Point at : {Point{0, 0}, Point{300, 300}, Point{704, 584}}) {
        EXPECT_EQ(shot->At(inWindow(at).x, inWindow(at).y), kWhite);
    }
    EXPECT_EQ(FindSurfaceOrigin(*shot).value_or(Point{-1, -1}).x, origin_.x);

    press("2", inWindow({352, 292}));
    shot = waitFor(inWindow({352, 292}), kBlack);
    ASSERT_TRUE(shot.has_value());
    expectCurve(*shot, origin_, {352, 292});
}

TEST_F(EndToEndTest, ClosingTheWindowEndsTheProgramWithExitCodeZero) {
    firstPlot();
    const std::optional<int> status = session_->Close();
    ASSERT_TRUE(status.has_value()) << "the program did not end, or was killed";
    EXPECT_EQ(*status, 0) << session_->ProgramErrors();
}

} // namespace
