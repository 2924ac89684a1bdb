// Loads a metafile, enhanced or placeable, and draws it as the program does:
// in the drawing area (a 705 x 585 device, the picture at its own size from
// the top-left corner, painted and then repainted) and in the preview pane
// (a 150 x 106 device, the picture fitted into it). Hostile records must
// neither crash, leak nor take long or much memory at either size.

#include "rtl/exceptions.h"
#include "surface/metafile/metafile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Qt's font engines keep fontconfig patterns for each font size and style they
// are asked for; fontconfig's own pools then look leaked to LeakSanitizer.
// Those allocations are the system library's cache, not the player's.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name LeakSanitizer looks for
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int * /*argc*/, char *** /*argv*/) {
    // Text records need the font machinery, which needs an application.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "metafile_fuzzer";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

namespace {

void drawInDrawingArea(const TMetafile &metafile) {
    QImage area(705, 585, QImage::Format_RGB32);
    area.fill(QColor(0xF0, 0xF0, 0xF0));
    for (int paint = 0; paint < 2; ++paint) {
        QPainter painter(&area);
        metafile.Draw(painter, {0, 0, metafile.Width(), metafile.Height()});
    }
}

void drawInPreview(const TMetafile &metafile) {
    const QSize own(metafile.Width(), metafile.Height());
    if (own.isEmpty()) {
        return;
    }
    const QSize fitted = own.scaled(150, 106, Qt::KeepAspectRatio);
    QImage preview(150, 106, QImage::Format_ARGB32_Premultiplied);
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.translate((150 - fitted.width()) / 2, (106 - fitted.height()) / 2);
    metafile.Draw(painter, {0, 0, fitted.width(), fitted.height()});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::unique_ptr<TMetafile> metafile;
    try {
        metafile = TMetafile::loadFromBytes(std::vector<std::uint8_t>(data, data + size));
    } catch (const EReadError &) {
        return 0;
    } catch (const EInvalidGraphic &) {
        return 0;
    }
    drawInDrawingArea(*metafile);
    drawInPreview(*metafile);
    return 0;
}
