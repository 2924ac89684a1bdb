#pragma once

// A Windows icon file, kept whole as read; its images are decoded when it is
// first drawn or measured.
//
// Of the images in the directory the one nearest to 32 x 32 is shown (see
// chooseIconImage), BMP-coded or PNG-coded. A file of type 0 shows the
// program's default application icon, 32 x 32. An image that cannot be
// decoded shows nothing and keeps the size its directory entry gives.

#include "surface/graphic.h"

#include <cstdint>
#include <memory>
#include <vector>

class TIcon final : public TGraphic {
public:
    // Fails with EReadError when the 6-byte header is incomplete and with
    // EInvalidGraphic "Icon image is not valid" when its type is not 0 or 1.
    [[nodiscard]] static std::unique_ptr<TIcon> loadFromBytes(std::vector<std::uint8_t> bytes);

    ~TIcon() override;
    [[nodiscard]] std::int32_t Width() const override;
    [[nodiscard]] std::int32_t Height() const override;
    void Draw(QPainter &painter, const TRect &dest) const override;

private:
    struct Shown;

    TIcon() = default;
    const Shown &shown() const;

    std::vector<std::uint8_t> bytes_;
    mutable std::unique_ptr<Shown> shown_; // decoded on first use
};
