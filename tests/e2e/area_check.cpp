#include "area_check.h"

#include "support/start_curve.h"
#include "surface/canvas.h"

std::optional<Area> findArea(const Snapshot &shot) {
    for (int y = 0; y < shot.Height(); ++y) {
        for (int x = 0; x < shot.Width(); ++x) {
            if (shot.at(x, y) != kWhite) {
                continue;
            }
            Area area{x, y, 0, 0};
            while (x + area.width < shot.Width() && shot.at(x + area.width, y) == kWhite) {
                ++area.width;
            }
            while (y + area.height < shot.Height() && shot.at(x, y + area.height) == kWhite) {
                ++area.height;
            }
            return area;
        }
    }
    return std::nullopt;
}

std::unique_ptr<TBitmap> expectedSurface(int width, int height, const std::vector<Point> &centres) {
    auto surface = std::make_unique<TBitmap>();
    surface->SetWidth(width);
    surface->SetHeight(height);
    TCanvas &canvas = surface->Canvas();
    for (const Point &centre : centres) {
        canvas.MoveTo(centre.x, centre.y);
        for (const CurveOffset offset : kStartCurve) {
            canvas.LineTo(centre.x + offset.dx, centre.y + offset.dy);
        }
    }
    return surface;
}

int differingPixels(const Snapshot &shot, const Area &area, const TBitmap &surface) {
    int count = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const Rgb pixel = surface.pixel(x, y) == 0 ? kBlack : kWhite;
            const bool inside = area.left + x < shot.Width() && area.top + y < shot.Height();
            count += inside && shot.at(area.left + x, area.top + y) == pixel ? 0 : 1;
        }
    }
    return count;
}
