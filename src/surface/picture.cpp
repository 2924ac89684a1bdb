/*
 * Swaps the one graphic the picture owns, keeps the cached bitmap pointer in step with it, and
 * sends both replacements and the graphic's own later changes through the same notify.
 */
#include "surface/picture.h"

#include "surface/bitmap.h"

#include <algorithm>

TPicture::~TPicture() = default;

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
    // Everything the old graphic may have painted, and all the new one may.
    TRect area;
    if (graphic_) {
        area = graphic_->drawnArea();
    }
    graphic_ = std::move(graphic);
    bitmap_ = dynamic_cast<TBitmap *>(graphic_.get());
    if (graphic_) {
        area = unionRect(area, graphic_->drawnArea());
        graphic_->SetOnChange([this](const TRect &changed) { notify(changed); });
    }
    // Comes last, so that a handler which looks at the picture already finds the new graphic.
    notify(area);
}

TBitmap &TPicture::Bitmap() {
    if (TBitmap *held = heldBitmap()) {
        return *held;
    }
    auto empty = std::make_unique<TBitmap>();
    TBitmap &result = *empty;
    SetGraphic(std::move(empty));
    return result;
}

void TPicture::notify(const TRect &area) const {
    if (onChange_) {
        onChange_(area);
    }
}
