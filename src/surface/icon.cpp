#include "surface/icon.h"

#include "rtl/exceptions.h"

#include <utility>

std::unique_ptr<TIcon> TIcon::LoadFromBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.size() < 6) {
        throw EReadError();
    }
    const unsigned type = bytes[2] | (bytes[3] << 8U);
    if (type > 1) {
        throw EInvalidGraphic("Icon image is not valid");
    }
    std::unique_ptr<TIcon> icon(new TIcon);
    icon->bytes_ = std::move(bytes);
    return icon;
}

TIcon::~TIcon() = default;
std::int32_t TIcon::Width() const { return 0; }
std::int32_t TIcon::Height() const { return 0; }
void TIcon::Draw(QPainter & /*painter*/, const TRect & /*dest*/) const {}
