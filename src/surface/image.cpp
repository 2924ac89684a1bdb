#include "surface/image.h"

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/canvas.h"

#include <algorithm>

TImage::TImage(std::int32_t width, std::int32_t height) : width_(width), height_(height) {
    picture_.SetOnChange([this](const TRect &area) { Invalidate(area); });
}

TCanvas &TImage::Canvas() {
    if (picture_.Graphic() == nullptr) {
        auto surface = std::make_unique<TBitmap>();
        surface->SetWidth(width_);
        surface->SetHeight(height_);
        picture_.SetGraphic(std::move(surface));
    }
    if (TBitmap *bitmap = picture_.HeldBitmap()) {
        return bitmap->Canvas();
    }
    throw EInvalidOperation(kNotBitmapMessage);
}

void TImage::Repaint() {
    FlushPending();
    if (onRepaint_) {
        onRepaint_();
    }
}

void TImage::Invalidate(const TRect &area) {
    const TRect clipped{std::max(area.Left, 0), std::max(area.Top, 0), std::min(area.Right, width_),
                        std::min(area.Bottom, height_)};
    if (clipped.IsEmpty()) {
        return;
    }
    if (batchDepth_ > 0) {
        pending_ = UnionRect(pending_, clipped);
        return;
    }
    if (onInvalidate_) {
        onInvalidate_(clipped);
    }
}

void TImage::FlushPending() {
    const TRect area = pending_;
    pending_ = {};
    if (onInvalidate_ && !area.IsEmpty()) {
        onInvalidate_(area);
    }
}

void ClearImage(TImage &image) {
    image.Picture().SetGraphic(nullptr);
    image.Repaint();
}

void SetFillColour(TImage &image, TColor colour) { image.Canvas().Brush().Color = colour; }
