#pragma once

// What a mouse press in the drawing area passes to its handler.

#include <cstdint>

enum class TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

// The keys and buttons held at the press; ssDouble marks the second press of
// a double click.
enum TShiftStateFlag : std::uint8_t {
    ssShift = 1U << 0U,
    ssAlt = 1U << 1U,
    ssCtrl = 1U << 2U,
    ssLeft = 1U << 3U,
    ssRight = 1U << 4U,
    ssMiddle = 1U << 5U,
    ssDouble = 1U << 6U,
};
using TShiftState = std::uint8_t;
