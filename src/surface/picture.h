#pragma once

// The picture container of the drawing area: holds at most one graphic and
// passes on every change of it, and every replacement, to its owner.

#include "surface/graphic.h"

#include <memory>

class TBitmap;

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture &) = delete;
    TPicture &operator=(const TPicture &) = delete;
    ~TPicture();

    [[nodiscard]] TGraphic *Graphic() const { return graphic_.get(); }
    // The held graphic when it is a bitmap, else null.
    [[nodiscard]] TBitmap *heldBitmap() const { return bitmap_; }

    // Replaces the graphic (null: assign nothing); the old one is destroyed.
    void SetGraphic(std::unique_ptr<TGraphic> graphic);

    // The bitmap held; when the picture holds no bitmap, what it holds is
    // first replaced by an empty 0 x 0 bitmap.
    TBitmap &Bitmap();

    // Called with the area that changed, in picture coordinates; a
    // replacement reports the union of the old and new graphics' drawn areas.
    void SetOnChange(ChangeHandler handler) { onChange_ = std::move(handler); }

private:
    void notify(const TRect &area) const;

    std::unique_ptr<TGraphic> graphic_;
    TBitmap *bitmap_ = nullptr; // the graphic when it is a bitmap: asked for before every line
    ChangeHandler onChange_;
};
