#pragma once

// What the metafile drawing tests share: the application Qt's fonts need,
// pixel reads and the colours the tests paint with.

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QRect>

#include <cstdint>

namespace metafile_test {

inline constexpr std::uint32_t kNullPen = metafile::ENHMETA_STOCK_OBJECT | metafile::NULL_PEN;
inline constexpr QRgb kRed = 0xFF0000;
inline constexpr QRgb kGreen = 0x00FF00;
inline constexpr QRgb kBlue = 0x0000FF;
inline constexpr QRgb kWhite = 0xFFFFFF;
inline constexpr QRgb kBlack = 0x000000;

class PaintingTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QGuiApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "metafile_tests";
            static char *argv[] = {name, nullptr};
            static QGuiApplication app(argc, argv);
        }
    }

    static QRgb at(const QImage &image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

    // How many pixels of the area have the colour.
    static int count(const QImage &image, QRect area, QRgb colour) {
        int n = 0;
        area = area.intersected(image.rect());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                n += at(image, x, y) == colour ? 1 : 0;
            }
        }
        return n;
    }
};

} // namespace metafile_test
