// "Открыть" and "Сохранить" driven through their real dialogs: what a save
// leaves in the picture and the file, and the messages of failed openings.

#include "app/picture_commands.h"
#include "app/picture_dialog.h"
#include "picture_test_support.h"
#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/canvas.h"
#include "surface/dib/little_endian.h"
#include "surface/files/picture_io.h"
#include "surface/icon/icon.h"
#include "surface/image.h"
#include "surface/metafile/metafile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

using namespace picture_test;

namespace {

// The message of the exception that f throws, or "" when it throws none.
template <typename E> std::string messageOf(const std::function<void()> &f) {
    // Only E is caught; an exception of another type passes through and fails the test. An E with
    // an empty message looks the same as no exception, so callers compare with a non-empty text.
    try {
        f();
    } catch (const E &e) {
        return e.Message();
    }
    return {};
}

// Gives each test a temporary folder of its own, removed with the fixture, an image without a
// picture, and one dialog of each kind that lives through all the commands of the test.
class PictureCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The members are constructed before SetUp runs, so their constructors cannot rely on this
        // call having been made.
        ensureApplication();
        ASSERT_TRUE(folder_.isValid());
    }

    QString path(const QString &name) const { return folder_.filePath(name); }
    // Gives the path in the bytes the file system uses, as the error messages carry it. The
    // function may share its name with the namespace, because a name before "::" is never looked
    // up as a function.
    static std::string std(const QString &text) { return QFile::encodeName(text).toStdString(); }

    void open(const QString &name) {
        // Arranged before the command, which shows the dialog and returns only once it is closed.
        // An exception from the command passes out of this helper, and the failure tests catch it
        // there.
        whenShown<QFileDialog>([name](QFileDialog &dialog) { typeNameAndConfirm(dialog, name); });
        openPictureCommand(openDialog_, image_);
    }
    void save(const QString &name) {
        whenShown<QFileDialog>([name](QFileDialog &dialog) { typeNameAndConfirm(dialog, name); });
        savePictureCommand(saveDialog_, image_);
    }
    void drawSomething() {
        // Asking an image that holds nothing for its canvas gives it a bitmap of its own size, so
        // this also turns an empty picture into a drawable surface.
        TCanvas &canvas = image_.Canvas();
        canvas.Pen().Color = RGB(0, 0, 255);
        canvas.MoveTo(10, 20);
        canvas.LineTo(300, 400);
    }

    QTemporaryDir folder_;
    TImage image_;
    TOpenPictureDialog openDialog_{nullptr};
    TSavePictureDialog saveDialog_{nullptr};
};

// What the picture holds before the save. Nothing means no graphic at all, while EmptyBitmap is a
// graphic without pixels.
enum class Held { Nothing, Icon, Metafile, Surface, BitmapFromFile, EmptyBitmap };

struct SaveCase {
    const char *name;
    Held held;
    bool pictureKept; // the same graphic afterwards, rather than an empty bitmap
};

// GoogleTest finds this function through the namespace of SaveCase, so both must stay together;
// without it, failures would show the struct as raw bytes.
void PrintTo(const SaveCase &c, std::ostream *out) { *out << c.name; }

class WhatASaveLeaves : public PictureCommandsTest, public ::testing::WithParamInterface<SaveCase> {
protected:
    // Puts the case's graphic in the picture; returns the file a bitmap read
    // from a file came from.
    QString give(Held held) {
        switch (held) {
        case Held::Nothing:
            break;
        case Held::Icon:
            image_.Picture().SetGraphic(TIcon::loadFromBytes(iconFile()));
            break;
        case Held::Metafile:
            image_.Picture().SetGraphic(TMetafile::loadFromBytes(metafileFile()));
            break;
        case Held::Surface:
            drawSomething();
            break;
        case Held::BitmapFromFile: {
            // A separate image, so that the tested picture gets its bitmap from the file alone.
            // The file stays in place and its path is returned, because the saved copy is compared
            // with it.
            TImage other;
            other.Canvas().MoveTo(0, 0);
            other.Canvas().LineTo(50, 50);
            QString source = path(QStringLiteral("source.bmp"));
            saveBitmapToFile(*other.Picture().heldBitmap(), std(source));
            loadPictureFromFile(image_.Picture(), std(source));
            return source;
        }
        case Held::EmptyBitmap:
            // Sets a bitmap of no size explicitly, the same state in which a save leaves a picture
            // that held no bitmap.
            image_.Picture().SetGraphic(std::make_unique<TBitmap>());
            break;
        }
        return {};
    }
};

// Runs once for each SaveCase and splits in three after the save: an empty bitmap must give an
// empty file, a bitmap from a file must give that file again, and a drawn surface has its header
// and pixels checked.
TEST_P(WhatASaveLeaves, PictureAndFile) {
    const SaveCase &c = GetParam();
    const QString source = give(c.held);
    // Kept only as an address to compare. The save may replace the graphic, so it is not read
    // through this pointer afterwards.
    const TGraphic *before = image_.Picture().Graphic();
    const QString target = path(QStringLiteral("saved.bmp"));
    writeAll(target, {'o', 'l', 'd'}); // replaced without a question

    save(target);

    const TBitmap *after = image_.Picture().heldBitmap();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(image_.Picture().Graphic() == before && before != nullptr, c.pictureKept);
    const std::vector<std::uint8_t> file = readAll(target);
    if (after->empty()) {
        // The three old bytes must be gone as well, so the save has to truncate the file even when
        // it has nothing to write. The next check tells an empty file from a removed one.
        EXPECT_TRUE(file.empty()) << file.size();
        EXPECT_TRUE(QFileInfo::exists(target));
        return;
    }
    if (!source.isEmpty()) {
        // Loading a bitmap and saving it without drawing must reproduce the source byte for byte.
        EXPECT_EQ(file, readAll(source));
        return;
    }
    // 705 pixels of 4 bytes make a row of 2820 bytes, 585 rows make 1649700, and the 54 bytes of
    // headers bring the file to 1649754. Asserted because the reads below use fixed offsets.
    ASSERT_EQ(file.size(), 1649754U);
    // The header's layout as the format's documentation gives it, in plain
    // numbers, so that a wrong constant of the writer shows here.
    const ByteReader header(file);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(header.u32At(2), 1649754U);  // file size
    EXPECT_EQ(header.u32At(10), 54U);      // pixel offset
    EXPECT_EQ(header.u32At(14), 40U);      // information header size
    EXPECT_EQ(header.u32At(18), 705U);     // width
    EXPECT_EQ(header.u32At(22), 585U);     // height: bottom-up
    EXPECT_EQ(header.u16At(28), 32U);      // bits per pixel
    EXPECT_EQ(header.u32At(34), 1649700U); // image size
    // The pixels start right after the headers (14 + 40 = 54) and lie in the file in the same row
    // order as in the bitmap's own memory.
    const std::vector<std::uint8_t> pixels(file.begin() + 54, file.end());
    EXPECT_EQ(pixels, after->bits());
}

// The last argument names each run after its case. GoogleTest requires these names to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Holds, WhatASaveLeaves,
    ::testing::Values(SaveCase{"Nothing", Held::Nothing, false}, SaveCase{"Icon", Held::Icon, false},
                      SaveCase{"Metafile", Held::Metafile, false}, SaveCase{"Surface", Held::Surface, true},
                      SaveCase{"BitmapFromFile", Held::BitmapFromFile, true},
                      SaveCase{"EmptyBitmap", Held::EmptyBitmap, true}),
    [](const ::testing::TestParamInfo<SaveCase> &row) { return std::string(row.param.name); });

// The command puts an empty bitmap in place of the icon even though the file cannot be created, so
// the icon is lost although the save throws. The missing folder is what makes the creation fail.
TEST_F(PictureCommandsTest, AFailedSaveStillLeavesTheEmptyBitmapAndNoFile) {
    image_.Picture().SetGraphic(TIcon::loadFromBytes(iconFile()));
    const QString target = path(QStringLiteral("no-such-folder/saved.bmp"));
    const std::string message = messageOf<EFCreateError>([&] { save(target); });
    EXPECT_EQ(message, "Cannot create file \"" + std(target) + "\". " + rtl::systemErrorText(ENOENT));
    ASSERT_NE(image_.Picture().heldBitmap(), nullptr);
    EXPECT_TRUE(image_.Picture().heldBitmap()->empty());
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(PictureCommandsTest, CancelledCommandsChangeNothing) {
    image_.Picture().SetGraphic(TIcon::loadFromBytes(iconFile()));
    // The same address at the end shows that neither command replaced the icon; an equal copy
    // would not do.
    const TGraphic *icon = image_.Picture().Graphic();
    whenShown<QFileDialog>(cancel);
    savePictureCommand(saveDialog_, image_);
    whenShown<QFileDialog>(cancel);
    openPictureCommand(openDialog_, image_);
    EXPECT_EQ(image_.Picture().Graphic(), icon);
}

TEST_F(PictureCommandsTest, OpeningABitmapGivesASurfaceThatIsDrawnOnAndSaved) {
    TImage small(100, 50);
    // Creates the surface without drawing on it, so the source file holds a blank 100 by 50
    // bitmap. Its upper-case extension must be recognised too.
    small.Canvas().MoveTo(0, 0);
    const QString source = path(QStringLiteral("Small.BMP"));
    saveBitmapToFile(*small.Picture().heldBitmap(), std(source));

    // Leaves a 705 by 585 surface in the picture, so the width of 100 checked below can only come
    // from the opened file.
    drawSomething();
    open(source);
    const TBitmap *opened = image_.Picture().heldBitmap();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Width(), 100);
    EXPECT_EQ(opened->Height(), 50);

    image_.Canvas().MoveTo(0, 10);
    image_.Canvas().LineTo(100, 10);
    const QString target = path(QStringLiteral("drawn.bmp"));
    save(target);
    const std::vector<std::uint8_t> file = readAll(target);
    // 54 bytes of headers and 50 rows of 100 pixels at 4 bytes each, 20054 bytes in all.
    ASSERT_EQ(file.size(), 54U + 100U * 4U * 50U);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 54, file.end()),
              image_.Picture().heldBitmap()->bits());
    // Shows that the line drawn after opening reached the saved file, and that the file is not
    // just a copy of the source.
    EXPECT_NE(file, readAll(source));
}

TEST_F(PictureCommandsTest, EveryKindOfPictureOpens) {
    struct Case {
        QString name;
        std::vector<std::uint8_t> bytes;
        // Tests the kind of the graphic after opening. Both metafile formats give a TMetafile, so
        // those two rows also ask enhanced() to tell them apart.
        std::function<bool(const TGraphic *)> holds;
    };
    TImage small(30, 20);
    (void)small.Canvas();
    const QString bitmap = path(QStringLiteral("small.bmp"));
    saveBitmapToFile(*small.Picture().heldBitmap(), std(bitmap));
    const std::vector<Case> cases = {
        {QStringLiteral("small.BMP"), readAll(bitmap),
         [](const TGraphic *g) { return dynamic_cast<const TBitmap *>(g) != nullptr && g->Width() == 30; }},
        {QStringLiteral("face.ico"), iconFile(),
         [](const TGraphic *g) { return dynamic_cast<const TIcon *>(g) != nullptr; }},
        {QStringLiteral("shape.wmf"), metafileFile(),
         [](const TGraphic *g) {
             const auto *m = dynamic_cast<const TMetafile *>(g);
             return m != nullptr && !m->enhanced();
         }},
        {QStringLiteral("shape.emf"), enhancedMetafileFile(),
         [](const TGraphic *g) {
             const auto *m = dynamic_cast<const TMetafile *>(g);
             return m != nullptr && m->enhanced();
         }},
    };
    // All rows share one image and one dialog, so each opening has to replace a picture of another
    // kind and starts from a dialog that remembers the previous path.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        writeAll(path(c.name), c.bytes);
        open(path(c.name));
        EXPECT_TRUE(c.holds(image_.Picture().Graphic()));
    }
}

TEST_F(PictureCommandsTest, OpeningAnIconLeavesAPictureThatCannotBeDrawnOn) {
    const QString icon = path(QStringLiteral("face.ico"));
    writeAll(icon, iconFile());
    open(icon);
    EXPECT_NE(dynamic_cast<TIcon *>(image_.Picture().Graphic()), nullptr);
    // Fails at the request for the canvas itself, before any drawing, because the picture holds an
    // icon and not a bitmap.
    EXPECT_EQ(messageOf<EInvalidOperation>([&] { (void)image_.Canvas(); }), kNotBitmapMessage);
}

TEST_F(PictureCommandsTest, FailedOpeningsNameTheirCauseAndLeaveThePicture) {
    drawSomething();
    const TGraphic *surface = image_.Picture().Graphic();

    // A save writes the same bitmap data whatever the name says. The two files made here then
    // serve as openings that fail for different reasons.
    save(path(QStringLiteral("drawing")));
    save(path(QStringLiteral("drawing.wmf")));
    EXPECT_EQ(readAll(path(QStringLiteral("drawing"))), readAll(path(QStringLiteral("drawing.wmf"))));
    EXPECT_EQ(readAll(path(QStringLiteral("drawing"))).size(), 1649754U);

    const QString missing = path(QStringLiteral("missing.bmp"));
    EXPECT_EQ(messageOf<EFOpenError>([&] { open(missing); }),
              "Cannot open file \"" + std(missing) + "\". " + rtl::systemErrorText(ENOENT));
    // The kind is chosen by the extension alone, so a valid bitmap without one is refused. The
    // name part of the message is then empty, which leaves "(.)".
    EXPECT_EQ(messageOf<EInvalidGraphic>([&] { open(path(QStringLiteral("drawing"))); }),
              "Unknown picture file extension (.)");
    // Here the extension picks the metafile reader, and that rejects the bitmap data it finds.
    EXPECT_EQ(messageOf<EInvalidGraphic>([&] { open(path(QStringLiteral("drawing.wmf"))); }),
              "Metafile is not valid");
    EXPECT_EQ(image_.Picture().Graphic(), surface);
    // The dialog remembers a confirmed name even when the opening that follows fails.
    EXPECT_EQ(openDialog_.FileName(), path(QStringLiteral("drawing.wmf")));
}

TEST_F(PictureCommandsTest, AnyPathTheSystemTakesWorksAndOneItRefusesIsAFileError) {
    drawSomething();
    QString deep = folder_.path();
    // Three levels of a slash and 120 characters add 363 characters to the folder's path, while
    // each single name stays short enough for common file systems.
    for (int level = 0; level < 3; ++level) {
        deep += QLatin1Char('/') + QString(120, QLatin1Char('d'));
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString longPath = deep + QStringLiteral("/drawing.bmp");
    ASSERT_GT(longPath.size(), 260);
    save(longPath);
    EXPECT_EQ(readAll(longPath).size(), 1649754U);
    // Empties the picture, so that the bitmap found afterwards must have come from the file.
    image_.Picture().SetGraphic(nullptr);
    open(longPath);
    ASSERT_NE(image_.Picture().heldBitmap(), nullptr);
    EXPECT_EQ(image_.Picture().heldBitmap()->Width(), 705);

    QString tooLong = folder_.path();
    // Grows the path past 4200 characters, beyond the 4096 bytes Linux accepts for a path, in
    // parts of 200 that are acceptable by themselves.
    while (tooLong.size() <= 4200) {
        tooLong += QLatin1Char('/') + QString(200, QLatin1Char('x'));
    }
    tooLong += QStringLiteral(".bmp");
    const std::string refused = rtl::systemErrorText(ENAMETOOLONG);
    EXPECT_EQ(messageOf<EFOpenError>([&] { open(tooLong); }),
              "Cannot open file \"" + std(tooLong) + "\". " + refused);
    // Which of its checks the system fails first, the length or the missing
    // folders, is its own affair; the command reports the file error.
    const std::string created = messageOf<EFCreateError>([&] { save(tooLong); });
    const std::string prefix = "Cannot create file \"" + std(tooLong) + "\". ";
    // Only the fixed part of the message is compared. The next check asks that some reason follows
    // it.
    EXPECT_EQ(created.substr(0, prefix.size()), prefix);
    EXPECT_GT(created.size(), prefix.size());
}

} // namespace
