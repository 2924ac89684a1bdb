#pragma once

// How gtest prints the Qt values the widget tests compare: as text, not as
// the bytes of the object. Every test of the suite sees these (the build
// includes this header first), so each value prints one way throughout.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &value, std::ostream *out) { *out << '"' << value.toStdString() << '"'; }
inline void PrintTo(const QPoint &value, std::ostream *out) {
    *out << '(' << value.x() << ", " << value.y() << ')';
}
inline void PrintTo(const QSize &value, std::ostream *out) {
    *out << value.width() << " x " << value.height();
}
inline void PrintTo(const QRect &value, std::ostream *out) {
    *out << value.width() << " x " << value.height() << " at (" << value.x() << ", " << value.y() << ')';
}
inline void PrintTo(const QColor &value, std::ostream *out) {
    *out << value.name(QColor::HexArgb).toStdString();
}
