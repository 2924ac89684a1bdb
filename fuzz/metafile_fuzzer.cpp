// Loads a metafile, enhanced or placeable, and plays it into a small image:
// hostile records must neither crash, leak nor take long.

#include "rtl/exceptions.h"
#include "surface/metafile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::unique_ptr<TMetafile> metafile;
    try {
        metafile = TMetafile::LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
    } catch (const EReadError &) {
        return 0;
    } catch (const EInvalidGraphic &) {
        return 0;
    }
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    metafile->Draw(painter, {0, 0, 64, 64});
    painter.end();
    return 0;
}
