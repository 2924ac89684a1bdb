// Writes the seed inputs of metafile_fuzzer: small enhanced and placeable
// metafiles using each family of records the player knows.

#include "support/metafile_test_writer.h"

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/wmf_format.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using metafile_test::EmfWriter;
using metafile_test::ExtTextOutW;
using metafile_test::FloatBits;
using metafile_test::MakeDib24;
using metafile_test::Poly16;
using metafile_test::PutU16;
using metafile_test::PutU32;
using metafile_test::WmfWriter;
using namespace metafile;

namespace {

std::vector<std::uint8_t> stretchDiBits() {
    const auto dib = MakeDib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    std::vector<std::uint8_t> out(16, 0);
    for (std::uint32_t v : {5U, 5U, 0U, 0U, 2U, 2U, 80U, static_cast<std::uint32_t>(dib.info.size()),
                            static_cast<std::uint32_t>(80 + dib.info.size()),
                            static_cast<std::uint32_t>(dib.bits.size()), DIB_RGB_COLORS, SRCCOPY, 40U, 40U}) {
        PutU32(out, v);
    }
    out.insert(out.end(), dib.info.begin(), dib.info.end());
    out.insert(out.end(), dib.bits.begin(), dib.bits.end());
    return out;
}

void write(const std::string &folder, const std::string &name, const std::vector<std::uint8_t> &bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];

    EmfWriter shapes;
    shapes.Record(EMR_CREATEBRUSHINDIRECT, {1, BS_HATCHED, 0xFF, 4})
        .Record(EMR_SELECTOBJECT, {1})
        .Record(EMR_CREATEPEN, {2, PS_DASH, 3, 0, 0xFF00})
        .Record(EMR_SELECTOBJECT, {2});
    shapes.Record(EMR_RECTANGLE, {5, 5, 40, 40})
        .Record(EMR_ELLIPSE, {10, 10, 50, 30})
        .Record(EMR_PIE, {0, 0, 60, 60, 60, 30, 30, 0});
    shapes.Record(EMR_ROUNDRECT, {20, 20, 60, 60, 10, 10}).Raw(EMR_POLYGON16, Poly16({1, 1, 50, 5, 20, 60}));
    shapes.Raw(EMR_POLYBEZIER16, Poly16({0, 0, 10, 40, 40, 10, 60, 60}))
        .Record(EMR_MOVETOEX, {3, 3})
        .Record(EMR_LINETO, {60, 3});
    write(folder, "emf_shapes", shapes.Bytes());

    EmfWriter mapping;
    mapping.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC})
        .Record(EMR_SETWINDOWEXTEX, {1000, 1000})
        .Record(EMR_SETVIEWPORTEXTEX, {96, 96})
        .Record(EMR_SETWINDOWORGEX, {U'd', 50});
    mapping.Record(EMR_SETWORLDTRANSFORM,
                   {FloatBits(0.7F), FloatBits(0.7F), FloatBits(-0.7F), FloatBits(0.7F), 0, 0});
    mapping.Record(EMR_SAVEDC, {})
        .Record(EMR_MODIFYWORLDTRANSFORM, {FloatBits(2), 0, 0, FloatBits(2), 0, 0, MWT_LEFTMULTIPLY})
        .Record(EMR_RECTANGLE, {0, 0, 300, 300});
    mapping.Record(EMR_RESTOREDC, {0xFFFFFFFF})
        .Record(EMR_SETMAPMODE, {MM_HIMETRIC})
        .Record(EMR_ELLIPSE, {0, 0, 1000, 0xFFFFFC18});
    write(folder, "emf_mapping", mapping.Bytes());

    EmfWriter paths;
    paths.Record(EMR_BEGINPATH, {})
        .Record(EMR_ELLIPSE, {5, 5, 60, 60})
        .Record(EMR_ENDPATH, {})
        .Record(EMR_SELECTCLIPPATH, {RGN_COPY});
    paths.Record(EMR_INTERSECTCLIPRECT, {10, 10, 50, 50})
        .Record(EMR_EXCLUDECLIPRECT, {20, 20, 30, 30})
        .Record(EMR_RECTANGLE, {0, 0, 64, 64});
    paths.Record(EMR_BEGINPATH, {})
        .Raw(EMR_POLYGON16, Poly16({1, 1, 50, 5, 20, 60}))
        .Record(EMR_CLOSEFIGURE, {})
        .Record(EMR_ENDPATH, {})
        .Record(EMR_STROKEANDFILLPATH, {0, 0, 0, 0});
    paths.Record(EMR_EXTSELECTCLIPRGN, {0, RGN_COPY});
    write(folder, "emf_paths", paths.Bytes());

    EmfWriter text;
    std::vector<std::uint8_t> font;
    for (std::uint32_t v : {1U, static_cast<std::uint32_t>(-12), 0U, 450U, 450U, 400U, 0x00010100U, 0U}) {
        PutU32(font, v);
    }
    font.resize(4 + 92, 0);
    text.Raw(EMR_EXTCREATEFONTINDIRECTW, font)
        .Record(EMR_SELECTOBJECT, {1})
        .Record(EMR_SETTEXTCOLOR, {0xFF})
        .Record(EMR_SETTEXTALIGN, {TA_CENTER | TA_BASELINE})
        .Raw(EMR_EXTTEXTOUTW, ExtTextOutW(5, 5, u"Hello", ETO_OPAQUE | ETO_CLIPPED, {0, 0, 40, 40}));
    write(folder, "emf_text", text.Bytes());

    EmfWriter bitmap;
    bitmap.Raw(EMR_STRETCHDIBITS, stretchDiBits());
    write(folder, "emf_bitmap", bitmap.Bytes());

    EmfWriter gradient;
    std::vector<std::uint8_t> fill(16, 0);
    for (std::uint32_t v : {2U, 1U, 0U, 0U, 0U, 0xFF00U, 0U, 60U, 60U, 0U, 0xFF00U, 0U, 1U}) {
        PutU32(fill, v);
    }
    gradient.Raw(EMR_GRADIENTFILL, fill);
    std::vector<std::uint8_t> small;
    for (std::uint32_t v : {4U, 4U, 3U, 0x300U, 1U, FloatBits(1), FloatBits(1)}) {
        PutU32(small, v);
    }
    small.insert(small.end(), {'a', 'b', 'c'});
    gradient.Raw(EMR_SMALLTEXTOUT, small);
    write(folder, "emf_gradient_text", gradient.Bytes());

    WmfWriter wmf(1000, 1000, 1000);
    wmf.Record(META_CREATEBRUSHINDIRECT, {0, 0xFF, 0, 0})
        .Record(META_SELECTOBJECT, {0})
        .Record(META_CREATEPENINDIRECT, {0, 2, 0, 0xFF00, 0});
    wmf.Record(META_SELECTOBJECT, {1})
        .Record(META_SETWINDOWEXT, {500, 500})
        .Record(META_RECTANGLE, {400, 400, 50, 50});
    wmf.Record(META_ELLIPSE, {300, 300, 10, 10}).Record(META_POLYGON, {3, 10, 10, 400, 20, 200, 450});
    wmf.Record(META_MOVETO, {5, 5})
        .Record(META_LINETO, {450, 450})
        .Record(META_SAVEDC, {})
        .Record(META_RESTOREDC, {-1});
    std::vector<std::uint8_t> textOut;
    PutU16(textOut, 3);
    textOut.insert(textOut.end(), {'a', 'b', 'c', 0});
    PutU16(textOut, 100);
    PutU16(textOut, 100);
    wmf.Raw(META_TEXTOUT, textOut);
    write(folder, "wmf_records", wmf.Bytes());

    // Few bytes asking for much work, one of each kind the player must bound.
    write(folder, "emf_rle_pattern_brushes", metafile_test::RleBrushEmf(40));
    write(folder, "wmf_rle_pattern_brushes", metafile_test::RleBrushWmf(40));
    write(folder, "emf_wide_corner_polyline", metafile_test::CornerPolylineEmf(12'000, 4000));
    write(folder, "emf_clip_path_texts", metafile_test::ClipPathTextEmf(150, true));
    // Megabytes: found only when the run lets inputs grow that large.
    write(folder, "emf_corner_polyline", metafile_test::CornerPolylineEmf(1'000'000));
    write(folder, "wmf_full_object_table", metafile_test::CreateRecordsWmf(200'000));
    return 0;
}
