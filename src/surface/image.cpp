/*
 * Passes the picture's change reports on to the installed hooks and creates a bitmap on first
 * canvas access. A change is clipped to the area, then either reported at once or, while a batch
 * is open, merged into one pending rectangle that flushPending reports later.
 */
#include "surface/image.h"

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/canvas.h"

#include <algorithm>

TImage::TImage(std::int32_t width, std::int32_t height) : width_(width), height_(height) {
    // The handler captures this, so the object must stay at one address; the header deletes
    // copying.
    picture_.SetOnChange([this](const TRect &area) { invalidate(area); });
}

TCanvas &TImage::Canvas() {
    if (picture_.Graphic() == nullptr) {
        auto surface = std::make_unique<TBitmap>();
        surface->SetWidth(width_);
        surface->SetHeight(height_);
        picture_.SetGraphic(std::move(surface));
    }
    if (TBitmap *bitmap = picture_.heldBitmap()) {
        return bitmap->Canvas();
    }
    throw EInvalidOperation(kNotBitmapMessage);
}

void TImage::repaint() {
    flushPending();
    if (onRepaint_) {
        onRepaint_();
    }
}

void TImage::invalidate(const TRect &area) {
    const TRect clipped{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width_),
                        std::min(area.bottom, height_)};
    if (clipped.isEmpty()) {
        return;
    }
    if (batchDepth_ > 0) {
        pending_ = unionRect(pending_, clipped);
        return;
    }
    if (onInvalidate_) {
        onInvalidate_(clipped);
    }
}

void TImage::flushPending() {
    const TRect area = pending_;
    // Emptied before the hook runs, so that an area gathered during the call is not wiped
    // afterwards.
    pending_ = {};
    if (onInvalidate_ && !area.isEmpty()) {
        onInvalidate_(area);
    }
}

void clearImage(TImage &image) {
    image.Picture().SetGraphic(nullptr);
    image.repaint();
}

void setFillColour(TImage &image, TColor colour) { image.Canvas().Brush().Color = colour; }
