#pragma once

// The program's own default application icon, shown for icon files of type 0.

#include <QImage>

// 32 x 32, premultiplied ARGB, transparent around the picture.
[[nodiscard]] QImage defaultApplicationIcon();
