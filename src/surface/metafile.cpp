#include "surface/metafile.h"

#include "rtl/exceptions.h"

#include <utility>

namespace {
int gPixelsPerInch = 96;
}

std::unique_ptr<TMetafile> TMetafile::LoadFromBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.size() < 22) {
        throw EInvalidGraphic("Metafile is not valid");
    }
    std::unique_ptr<TMetafile> metafile(new TMetafile);
    metafile->bytes_ = std::move(bytes);
    return metafile;
}

TMetafile::~TMetafile() = default;
std::int32_t TMetafile::Width() const { return mmWidth_ * gPixelsPerInch / 2540; }
std::int32_t TMetafile::Height() const { return mmHeight_ * gPixelsPerInch / 2540; }
void TMetafile::Draw(QPainter & /*painter*/, const TRect & /*dest*/) const {}
void TMetafile::SetPixelsPerInch(int pixelsPerInch) { gPixelsPerInch = pixelsPerInch; }
