#pragma once

// What every picture held by the drawing area is: a bitmap, an icon or a
// metafile. Pure C++, except that a graphic draws itself through a QPainter
// (the display is the one place where the surface meets Qt).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

class QPainter;

// A colour: red in the low byte, then green, then blue (0x00BBGGRR).
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

[[nodiscard]] constexpr std::uint8_t GetRValue(TColor c) { return static_cast<std::uint8_t>(c); }
[[nodiscard]] constexpr std::uint8_t GetGValue(TColor c) { return static_cast<std::uint8_t>(c >> 8); }
[[nodiscard]] constexpr std::uint8_t GetBValue(TColor c) { return static_cast<std::uint8_t>(c >> 16); }
[[nodiscard]] constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint &, const TPoint &) = default;
};

// A rectangle with exclusive right and bottom edges.
struct TRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    [[nodiscard]] constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const TRect &, const TRect &) = default;
};

// The smallest rectangle that holds both; an empty one adds nothing.
[[nodiscard]] constexpr TRect unionRect(const TRect &a, const TRect &b) {
    if (a.isEmpty()) {
        return b;
    }
    if (b.isEmpty()) {
        return a;
    }
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Every pixel coordinate there is.
inline constexpr TRect kEverywhere{
    std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
    std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()};

// Called with the area, in the graphic's pixel coordinates, that a change
// touched.
using ChangeHandler = std::function<void(const TRect &)>;

class TGraphic {
public:
    TGraphic() = default;
    TGraphic(const TGraphic &) = delete;
    TGraphic &operator=(const TGraphic &) = delete;
    virtual ~TGraphic() = default;

    [[nodiscard]] virtual std::int32_t Width() const = 0;
    [[nodiscard]] virtual std::int32_t Height() const = 0;

    // Draws the graphic with its top-left corner at dest's top-left corner:
    // a bitmap copied pixel for pixel, an icon at its own size, a metafile
    // played into dest. Only the painter's clip region needs to be drawn.
    virtual void Draw(QPainter &painter, const TRect &dest) const = 0;

    // Fills `area` (in the painter's coordinates) with the opaque
    // `background` and draws the graphic over it, leaving what a fill and
    // Draw leave, pixel for pixel: a graphic that blends with what is beneath
    // it may keep its result over that colour, and fill only around it.
    virtual void drawOver(QPainter &painter, const TRect &dest, const TRect &area, TColor background) const;

    // Where drawing the graphic at (0, 0) may paint, so that replacing it
    // repaints all it left on screen. A bitmap paints its own rectangle; a
    // graphic that does not know its reach (a metafile's records paint
    // wherever they say) may have painted anywhere.
    [[nodiscard]] virtual TRect drawnArea() const { return kEverywhere; }

    void SetOnChange(ChangeHandler handler) { onChange_ = std::move(handler); }

protected:
    void notifyChange(const TRect &area) const {
        if (onChange_) {
            onChange_(area);
        }
    }

private:
    ChangeHandler onChange_;
};
