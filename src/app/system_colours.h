#pragma once

// The desktop's system colours, as the window and the colour grid use them,
// named once. They come from the application's palette, which Qt fills from
// the desktop's theme.

#include <QColor>

enum class SystemColour {
    clBtnFace,      // face of buttons and the window's background
    clBtnShadow,    // dark edge of a 3-D element
    clBtnHighlight, // light edge of a 3-D element
    clWindow,       // background of edit fields
    clWindowText,   // text
};

[[nodiscard]] QColor systemColour(SystemColour colour);
