#pragma once

// Tiny writers of enhanced and placeable Windows metafiles, record by record,
// for the metafile tests and the fuzzer's seeds.

#include "surface/metafile/emf_format.h"
#include "surface/metafile/gdi_constants.h"
#include "surface/metafile/wmf_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace metafile_test {

inline void PutU16(std::vector<std::uint8_t> &out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutU32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

inline void SetU32(std::vector<std::uint8_t> &out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::uint32_t FloatBits(float value) { return std::bit_cast<std::uint32_t>(value); }

// A bottom-up 24-bit BITMAPINFOHEADER and rows for `pixels` (0x00RRGGBB),
// given top row first.
struct Dib {
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
};

inline Dib MakeDib24(int width, int height, const std::vector<std::uint32_t> &pixelsTopDown) {
    Dib dib;
    PutU32(dib.info, 40);
    PutU32(dib.info, static_cast<std::uint32_t>(width));
    PutU32(dib.info, static_cast<std::uint32_t>(height));
    PutU16(dib.info, 1);
    PutU16(dib.info, 24);
    for (int i = 0; i < 6; ++i) {
        PutU32(dib.info, 0);
    }
    const int stride = (width * 3 + 3) / 4 * 4;
    for (int row = height - 1; row >= 0; --row) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixelsTopDown[static_cast<std::size_t>(row * width + x)];
            dib.bits.push_back(static_cast<std::uint8_t>(p));
            dib.bits.push_back(static_cast<std::uint8_t>(p >> 8));
            dib.bits.push_back(static_cast<std::uint8_t>(p >> 16));
        }
        for (int pad = width * 3; pad < stride; ++pad) {
            dib.bits.push_back(0);
        }
    }
    return dib;
}

class EmfWriter {
public:
    // The frame in 0.01 mm; the reference device is 96 pixels per inch, so a
    // frame of 2540 x 2540 is 96 x 96 device pixels.
    explicit EmfWriter(std::int32_t frameRight = 2540, std::int32_t frameBottom = 2540,
                       std::int32_t frameLeft = 0, std::int32_t frameTop = 0)
        : frame_{frameLeft, frameTop, frameRight, frameBottom} {}

    // A record of the given type whose parameters are 32-bit values.
    EmfWriter &Record(std::uint32_t type, std::initializer_list<std::uint32_t> values) {
        std::vector<std::uint8_t> payload;
        for (std::uint32_t v : values) {
            PutU32(payload, v);
        }
        return Raw(type, payload);
    }
    EmfWriter &Raw(std::uint32_t type, std::vector<std::uint8_t> payload) {
        while (payload.size() % 4 != 0) {
            payload.push_back(0);
        }
        PutU32(records_, type);
        PutU32(records_, static_cast<std::uint32_t>(payload.size() + 8));
        records_.insert(records_.end(), payload.begin(), payload.end());
        ++count_;
        return *this;
    }

    // The size of the object table the header announces.
    EmfWriter &Handles(std::uint16_t handles) {
        handles_ = handles;
        return *this;
    }

    [[nodiscard]] std::vector<std::uint8_t> Bytes(bool withEof = true) const {
        std::vector<std::uint8_t> out;
        PutU32(out, metafile::EMR_HEADER);
        PutU32(out, 108); // header size, with both extensions
        for (int i = 0; i < 4; ++i) {
            PutU32(out, 0); // bounds, device units
        }
        for (std::int32_t v : frame_) {
            PutU32(out, static_cast<std::uint32_t>(v));
        }
        PutU32(out, metafile::ENHMETA_SIGNATURE);
        PutU32(out, 0x10000);  // version
        PutU32(out, 0);        // total bytes, set below
        PutU32(out, 0);        // records, set below
        PutU16(out, handles_); // handles
        PutU16(out, 0);
        PutU32(out, 0);    // description length
        PutU32(out, 0);    // description offset
        PutU32(out, 0);    // palette entries
        PutU32(out, 1920); // device pixels
        PutU32(out, 1920);
        PutU32(out, 508); // device millimetres
        PutU32(out, 508);
        PutU32(out, 0);      // pixel format size
        PutU32(out, 0);      // pixel format offset
        PutU32(out, 0);      // OpenGL
        PutU32(out, 508000); // micrometres
        PutU32(out, 508000);
        out.insert(out.end(), records_.begin(), records_.end());
        std::uint32_t records = count_ + 1;
        if (withEof) {
            PutU32(out, metafile::EMR_EOF); // palette entries, offset, size last
            PutU32(out, 20);
            PutU32(out, 0);
            PutU32(out, 16);
            PutU32(out, 20);
            ++records;
        }
        SetU32(out, 48, static_cast<std::uint32_t>(out.size()));
        SetU32(out, 52, records);
        return out;
    }

private:
    std::int32_t frame_[4];
    std::vector<std::uint8_t> records_;
    std::uint32_t count_ = 0;
    std::uint16_t handles_ = 16;
};

class WmfWriter {
public:
    WmfWriter(std::int16_t right, std::int16_t bottom, std::uint16_t unitsPerInch, std::int16_t left = 0,
              std::int16_t top = 0)
        : box_{left, top, right, bottom}, inch_(unitsPerInch) {}

    // A record of the given function with 16-bit parameters, in file order.
    WmfWriter &Record(std::uint16_t function, std::initializer_list<std::int32_t> words) {
        std::vector<std::uint8_t> payload;
        for (std::int32_t w : words) {
            PutU16(payload, static_cast<std::uint32_t>(w) & 0xFFFF);
        }
        return Raw(function, payload);
    }
    WmfWriter &Raw(std::uint16_t function, std::vector<std::uint8_t> payload) {
        if (payload.size() % 2 != 0) {
            payload.push_back(0);
        }
        PutU32(records_, static_cast<std::uint32_t>(3 + payload.size() / 2));
        PutU16(records_, function);
        records_.insert(records_.end(), payload.begin(), payload.end());
        return *this;
    }
    void SetObjects(std::uint16_t objects) { objects_ = objects; }

    [[nodiscard]] std::vector<std::uint8_t> Bytes(bool withEof = true, bool placeable = true) const {
        std::vector<std::uint8_t> out;
        if (placeable) {
            PutU32(out, metafile::kPlaceableKey);
            PutU16(out, 0); // handle
            for (std::int16_t v : box_) {
                PutU16(out, static_cast<std::uint16_t>(v));
            }
            PutU16(out, inch_);
            PutU32(out, 0); // reserved
            std::uint16_t checksum = 0;
            for (std::size_t i = 0; i < 10; ++i) {
                checksum ^= static_cast<std::uint16_t>(out[2 * i] | (out[2 * i + 1] << 8));
            }
            PutU16(out, checksum);
        }
        const std::size_t start = out.size();
        PutU16(out, metafile::MEMORYMETAFILE);
        PutU16(out, 9); // header words
        PutU16(out, metafile::METAVERSION300);
        PutU32(out, 0); // size in words, set below
        PutU16(out, objects_);
        PutU32(out, 0); // largest record
        PutU16(out, 0);
        out.insert(out.end(), records_.begin(), records_.end());
        if (withEof) {
            PutU32(out, 3); // words
            PutU16(out, metafile::META_EOF);
        }
        SetU32(out, start + 6, static_cast<std::uint32_t>((out.size() - start) / 2));
        return out;
    }

private:
    std::int16_t box_[4];
    std::uint16_t inch_;
    std::uint16_t objects_ = 8;
    std::vector<std::uint8_t> records_;
};

// ---- Record parameters -----------------------------------------------------

// 16-bit x, y pairs, as records hold points.
inline std::vector<std::uint8_t> Points16(std::initializer_list<std::int16_t> coordinates) {
    std::vector<std::uint8_t> out;
    for (std::int16_t c : coordinates) {
        PutU16(out, static_cast<std::uint16_t>(c));
    }
    return out;
}

// EMR_POLYGON16 and the like: bounds, count, points.
inline std::vector<std::uint8_t> Poly16(std::initializer_list<std::int16_t> coordinates) {
    std::vector<std::uint8_t> out(16, 0);
    PutU32(out, static_cast<std::uint32_t>(coordinates.size() / 2));
    const auto points = Points16(coordinates);
    out.insert(out.end(), points.begin(), points.end());
    return out;
}

// EMR_EXTTEXTOUTW: bounds, graphics mode, scales, then the reference point,
// character count, string offset, options, rectangle and offset of the
// advances, then the UTF-16 string and the advances.
inline std::vector<std::uint8_t> ExtTextOutW(std::int32_t x, std::int32_t y, const std::u16string &text,
                                             std::uint32_t options = 0,
                                             std::array<std::int32_t, 4> rect = {0, 0, 0, 0},
                                             const std::vector<std::int32_t> &advances = {}) {
    std::vector<std::uint8_t> out(16, 0); // bounds
    PutU32(out, 1);                       // GM_COMPATIBLE
    PutU32(out, FloatBits(1));
    PutU32(out, FloatBits(1));
    PutU32(out, static_cast<std::uint32_t>(x));
    PutU32(out, static_cast<std::uint32_t>(y));
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    PutU32(out, 76); // the string right after the fixed part
    PutU32(out, options);
    for (std::int32_t v : rect) {
        PutU32(out, static_cast<std::uint32_t>(v));
    }
    const std::size_t stringBytes = (text.size() * 2 + 3) / 4 * 4;
    PutU32(out, advances.empty() ? 0 : static_cast<std::uint32_t>(76 + stringBytes));
    for (char16_t c : text) {
        PutU16(out, c);
    }
    while ((out.size() + 8) % 4 != 0) {
        out.push_back(0);
    }
    for (std::int32_t a : advances) {
        PutU32(out, static_cast<std::uint32_t>(a));
    }
    return out;
}

// ---- Files whose few bytes ask for much work ------------------------------

// A frame of width x height pixels at 96 pixels per inch, in 0.01 mm.
inline std::int32_t FrameFor(int pixels) { return (pixels * 2540 + 48) / 96; }

// An 8-bit run-length-encoded BITMAPINFOHEADER of width x height with a full
// colour table (entry 0 red, the rest blue), followed by `bits`.
inline std::vector<std::uint8_t> RleDib(std::int32_t width, std::int32_t height,
                                        const std::vector<std::uint8_t> &bits) {
    std::vector<std::uint8_t> dib;
    PutU32(dib, 40);
    PutU32(dib, static_cast<std::uint32_t>(width));
    PutU32(dib, static_cast<std::uint32_t>(height));
    PutU16(dib, 1);
    PutU16(dib, 8);
    PutU32(dib, 1); // BI_RLE8
    PutU32(dib, static_cast<std::uint32_t>(bits.size()));
    for (int i = 0; i < 4; ++i) {
        PutU32(dib, 0);
    }
    PutU32(dib, 0xFF0000); // entry 0: red (0x00RRGGBB: blue, green, red, 0 in the file)
    for (int i = 1; i < 256; ++i) {
        PutU32(dib, 0x0000FF);
    }
    dib.insert(dib.end(), bits.begin(), bits.end());
    return dib;
}

// Two bytes of runs that end the bitmap at once: every pixel is entry 0.
inline const std::vector<std::uint8_t> kEndOfBitmap = {0, 1};

// EMR_CREATEDIBPATTERNBRUSHPT into `handle` from a packed bitmap of
// `infoSize` header bytes followed by its bits.
inline std::vector<std::uint8_t>
DibPatternBrush(std::uint32_t handle, const std::vector<std::uint8_t> &packed, std::size_t infoSize) {
    std::vector<std::uint8_t> payload;
    PutU32(payload, handle);
    PutU32(payload, metafile::DIB_RGB_COLORS);
    PutU32(payload, 32); // the bitmap right after the fixed part
    PutU32(payload, static_cast<std::uint32_t>(infoSize));
    PutU32(payload, static_cast<std::uint32_t>(32 + infoSize));
    PutU32(payload, static_cast<std::uint32_t>(packed.size() - infoSize));
    payload.insert(payload.end(), packed.begin(), packed.end());
    return payload;
}

// `brushes` pattern brushes of 4096 x 4096 pixels held in two bytes each, each
// filling the 705 x 585 picture once.
inline std::vector<std::uint8_t> RleBrushEmf(int brushes) {
    EmfWriter emf(FrameFor(705), FrameFor(585));
    emf.Handles(static_cast<std::uint16_t>(brushes + 1));
    const std::vector<std::uint8_t> dib = RleDib(4096, 4096, kEndOfBitmap);
    for (int i = 1; i <= brushes; ++i) {
        emf.Raw(metafile::EMR_CREATEDIBPATTERNBRUSHPT,
                DibPatternBrush(static_cast<std::uint32_t>(i), dib, 40 + 1024));
        emf.Record(metafile::EMR_SELECTOBJECT, {static_cast<std::uint32_t>(i)});
        emf.Record(metafile::EMR_RECTANGLE, {0, 0, 705, 585});
    }
    return emf.Bytes();
}

// The same as a placeable Windows metafile (META_DIBCREATEPATTERNBRUSH).
inline std::vector<std::uint8_t> RleBrushWmf(int brushes) {
    WmfWriter wmf(705, 585, 96);
    wmf.SetObjects(static_cast<std::uint16_t>(brushes));
    const std::vector<std::uint8_t> dib = RleDib(4096, 4096, kEndOfBitmap);
    for (int i = 0; i < brushes; ++i) {
        std::vector<std::uint8_t> params;
        PutU16(params, metafile::BS_DIBPATTERN);
        PutU16(params, metafile::DIB_RGB_COLORS);
        params.insert(params.end(), dib.begin(), dib.end());
        wmf.Raw(metafile::META_DIBCREATEPATTERNBRUSH, params);
        wmf.Record(metafile::META_SELECTOBJECT, {i});
        wmf.Record(metafile::META_RECTANGLE, {585, 705, 0, 0});
    }
    return wmf.Bytes();
}

// A full object table of 65,535 slots and `creates` create records of six
// bytes each, none deleted.
inline std::vector<std::uint8_t> CreateRecordsWmf(int creates) {
    WmfWriter wmf(705, 585, 96);
    wmf.SetObjects(65535);
    for (int i = 0; i < creates; ++i) {
        wmf.Raw(metafile::META_CREATEBRUSHINDIRECT, {});
    }
    return wmf.Bytes();
}

// One EMR_POLYLINE16 of `points` points jumping between opposite corners of
// the 705 x 585 picture, drawn with a pen `penWidth` pixels wide (0: one).
inline std::vector<std::uint8_t> CornerPolylineEmf(std::uint32_t points, std::uint32_t penWidth = 0) {
    std::vector<std::uint8_t> payload(16, 0); // bounds
    PutU32(payload, points);
    for (std::uint32_t i = 0; i < points; ++i) {
        PutU16(payload, i % 2 == 0 ? 0 : 704);
        PutU16(payload, i % 2 == 0 ? 0 : 584);
    }
    EmfWriter emf(FrameFor(705), FrameFor(585));
    if (penWidth > 0) {
        emf.Record(metafile::EMR_CREATEPEN, {1, 0, penWidth, 0, 0x0000FF})
            .Record(metafile::EMR_SELECTOBJECT, {1});
    }
    emf.Raw(metafile::EMR_POLYLINE16, payload);
    return emf.Bytes();
}

// A clip path of many edges, then `texts` clipped lines of text, each (with
// `ownState`) in a colour of its own between a SaveDC and a RestoreDC, as
// word processors write them.
inline std::vector<std::uint8_t> ClipPathTextEmf(int texts, bool ownState = false) {
    EmfWriter emf(FrameFor(705), FrameFor(585));
    // The clip: a star of 2,000 points around the picture's centre.
    std::vector<std::uint8_t> star(16, 0); // bounds
    PutU32(star, 2000);
    for (int i = 0; i < 2000; ++i) {
        const int radius = i % 2 == 0 ? 280 : 200;
        const double angle = i * 3.14159265358979 / 1000;
        PutU16(star, static_cast<std::uint32_t>(352 + static_cast<int>(radius * std::cos(angle))));
        PutU16(star, static_cast<std::uint32_t>(292 + static_cast<int>(radius * std::sin(angle))));
    }
    emf.Record(metafile::EMR_BEGINPATH, {}).Raw(metafile::EMR_POLYGON16, star);
    emf.Record(metafile::EMR_ENDPATH, {}).Record(metafile::EMR_SELECTCLIPPATH, {metafile::RGN_COPY});
    std::vector<std::uint8_t> font;
    PutU32(font, 1);
    PutU32(font, static_cast<std::uint32_t>(-14)); // height
    font.resize(4 + 92, 0);
    emf.Raw(metafile::EMR_EXTCREATEFONTINDIRECTW, font).Record(metafile::EMR_SELECTOBJECT, {1});
    const std::u16string line = u"The quick brown fox jumps over the lazy dog";
    for (int i = 0; i < texts; ++i) {
        const auto y = static_cast<std::uint32_t>(10 + (i * 14) % 560);
        const std::vector<std::uint8_t> text =
            ExtTextOutW(10, static_cast<std::int32_t>(y), line, metafile::ETO_CLIPPED,
                        {0, static_cast<std::int32_t>(y), 700, static_cast<std::int32_t>(y) + 16});
        if (ownState) {
            emf.Record(metafile::EMR_SAVEDC, {}).Record(metafile::EMR_SETTEXTCOLOR, {y});
        }
        emf.Raw(metafile::EMR_EXTTEXTOUTW, text);
        if (ownState) {
            emf.Record(metafile::EMR_RESTOREDC, {static_cast<std::uint32_t>(-1)});
        }
    }
    return emf.Bytes();
}

} // namespace metafile_test
