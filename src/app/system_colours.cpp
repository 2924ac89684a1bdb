/*
 * Maps each named colour to a role of the application's palette, read afresh on every call so that
 * a new theme shows at the next one. The active group is used throughout, so the result does not
 * depend on which window has the focus. A value outside the enumeration gets the button colour.
 */
#include "app/system_colours.h"

#include <QApplication>
#include <QPalette>

QColor systemColour(SystemColour colour) {
    const QPalette palette = QApplication::palette();
    switch (colour) {
    case SystemColour::clBtnFace:
        return palette.color(QPalette::Active, QPalette::Button);
    case SystemColour::clBtnShadow:
        return palette.color(QPalette::Active, QPalette::Dark);
    case SystemColour::clBtnHighlight:
        return palette.color(QPalette::Active, QPalette::Light);
    case SystemColour::clWindow:
        return palette.color(QPalette::Active, QPalette::Base);
    case SystemColour::clWindowText:
        return palette.color(QPalette::Active, QPalette::WindowText);
    }
    return palette.color(QPalette::Active, QPalette::Button);
}
