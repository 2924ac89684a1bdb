#pragma once

// The drawing area as a test finds it on screen, and the surface it must
// show after curves with the window's starting values.

#include "x_session.h"

#include "surface/bitmap.h"

#include <memory>
#include <optional>
#include <vector>

struct Area {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The drawing area on screen once its surface exists: the white rectangle
// whose top row is the highest white row of the window (the controls column
// starts lower), followed right and down from its top-left corner.
[[nodiscard]] std::optional<Area> findArea(const Snapshot &shot);

// The surface as the program must hold it after curves with the window's
// starting values (K = 6, A = B = 1, size 10, black) around the centres, each
// of which lies where the table of the curve holds exactly.
[[nodiscard]] std::unique_ptr<TBitmap> expectedSurface(int width, int height,
                                                       const std::vector<Point> &centres);

// How many pixels of the area in the snapshot differ from the surface's
// pixel at the same place (black or white).
[[nodiscard]] int differingPixels(const Snapshot &shot, const Area &area, const TBitmap &surface);
