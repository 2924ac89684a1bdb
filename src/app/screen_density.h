#pragma once

// The screen's density as the window's layout rule sees it. The program works
// in device pixels: Qt's own scaling is switched off before the application
// object exists, and the scale that the desktop asked Qt for (Xft.dpi,
// QT_FONT_DPI, QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, a monitor's physical
// density with QT_USE_PHYSICAL_DPI) becomes the density d = 96 x that scale,
// which only the layout rule applies.

#include <QString>

#include <optional>

class QScreen;

// What the environment asked Qt to scale by, as Qt would have read it.
struct ScaleRequest {
    bool platformDensity = true;        // QT_ENABLE_HIGHDPI_SCALING not 0
    std::optional<double> globalFactor; // QT_SCALE_FACTOR
    QString screenFactors;              // QT_SCREEN_SCALE_FACTORS: "1.5;2" or "name=1.5;..."
    bool physicalDensity = false;       // QT_USE_PHYSICAL_DPI
    QString roundingPolicy;             // QT_SCALE_FACTOR_ROUNDING_POLICY
};

// What the platform tells of one screen while Qt's scaling is off.
struct ScreenFacts {
    QString name;
    int index = 0;                     // place in QGuiApplication::screens()
    double logicalDotsPerInch = 96.0;  // Xft.dpi, QT_FONT_DPI, or the platform's 96
    double physicalDotsPerInch = 96.0; // from the monitor's size in millimetres
};

// Reads the request from the environment, then switches Qt's scaling off for
// this process and clears the variables that would scale it anyway. Call it
// before the application object exists; later calls change nothing.
void takeOverScaling();

// The request that takeOverScaling kept; none when it was not called.
[[nodiscard]] const ScaleRequest &keptScaleRequest();

// 96 times the scale the request asks for on the screen.
[[nodiscard]] double PixelsPerInch(const ScaleRequest &request, const ScreenFacts &screen);

// The density of the screen the window opens on, by the kept request.
[[nodiscard]] double screenPixelsPerInch(QScreen *screen);

// Gives the application's own font, which the message box and the dialogs
// use, the desktop's scale as well: with Qt's scaling off, a size in points
// follows only the platform's logical density. The window's font is set in
// pixels by the layout rule and is not touched.
void scaleApplicationFont();
