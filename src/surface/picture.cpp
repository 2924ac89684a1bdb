#include "surface/picture.h"

#include "surface/bitmap.h"

#include <algorithm>

TPicture::~TPicture() = default;

TBitmap *TPicture::HeldBitmap() const { return dynamic_cast<TBitmap *>(graphic_.get()); }

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    TRect area;
    if (graphic_) {
        area = {0, 0, graphic_->Width(), graphic_->Height()};
    }
    graphic_ = std::move(graphic);
    if (graphic_) {
        area.Right = std::max(area.Right, graphic_->Width());
        area.Bottom = std::max(area.Bottom, graphic_->Height());
        graphic_->SetOnChange([this](const TRect &changed) { Notify(changed); });
    }
    Notify(area);
}

TBitmap &TPicture::Bitmap() {
    if (TBitmap *held = HeldBitmap()) {
        return *held;
    }
    auto empty = std::make_unique<TBitmap>();
    TBitmap &result = *empty;
    SetGraphic(std::move(empty));
    return result;
}

void TPicture::Notify(const TRect &area) const {
    if (onChange_) {
        onChange_(area);
    }
}
