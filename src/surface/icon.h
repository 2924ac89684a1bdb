#pragma once

// A Windows icon file, kept whole as read; its images are decoded when it is
// first drawn.

#include "surface/graphic.h"

#include <cstdint>
#include <memory>
#include <vector>

class TIcon final : public TGraphic {
public:
    // Fails with EReadError when the 6-byte header is incomplete and with
    // EInvalidGraphic "Icon image is not valid" when its type is not 0 or 1.
    [[nodiscard]] static std::unique_ptr<TIcon> LoadFromBytes(std::vector<std::uint8_t> bytes);

    ~TIcon() override;
    [[nodiscard]] std::int32_t Width() const override;
    [[nodiscard]] std::int32_t Height() const override;
    void Draw(QPainter &painter, const TRect &dest) const override;

private:
    TIcon() = default;
    std::vector<std::uint8_t> bytes_;
};
