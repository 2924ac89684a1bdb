#pragma once

// An enhanced metafile or a placeable Windows metafile, kept whole as read and
// played when drawn. The content decides which of the two a file is.

#include "surface/emf_reader.h"
#include "surface/graphic.h"
#include "surface/wmf_reader.h"

#include <cstdint>
#include <memory>
#include <vector>

class TMetafile final : public TGraphic {
public:
    // Fails with EReadError when an enhanced metafile is shorter than its
    // header says, and with EInvalidGraphic "Metafile is not valid" for
    // anything that is not a well-formed metafile.
    [[nodiscard]] static std::unique_ptr<TMetafile> LoadFromBytes(std::vector<std::uint8_t> bytes);

    ~TMetafile() override;
    // The size in pixels at the screen's density (MMWidth, MMHeight in 0.01 mm).
    [[nodiscard]] std::int32_t Width() const override;
    [[nodiscard]] std::int32_t Height() const override;
    [[nodiscard]] std::int32_t MMWidth() const { return mmWidth_; }
    [[nodiscard]] std::int32_t MMHeight() const { return mmHeight_; }
    [[nodiscard]] bool Enhanced() const { return enhanced_; }
    // Plays the records so that the picture's frame fills dest.
    void Draw(QPainter &painter, const TRect &dest) const override;

    // The screen density that Width and Height convert at (96 until set).
    static void SetPixelsPerInch(int pixelsPerInch);
    [[nodiscard]] static int PixelsPerInch();

private:
    TMetafile() = default;
    std::vector<std::uint8_t> bytes_;
    bool enhanced_ = false;
    std::int32_t mmWidth_ = 0;
    std::int32_t mmHeight_ = 0;
    metafile::EmfHeader emfHeader_{};
    metafile::WmfHeader wmfHeader_{};
};
