/*
 * Loads a metafile from bytes, sizes it and replays it into a painter. Loading tells the two
 * formats apart by content, fills the matching header and keeps the bytes; drawing later picks the
 * player set-up and record reader by the same enhanced flag. Sizes are held in 0.01 mm and
 * converted to pixels on request.
 */
#include "surface/metafile.h"

#include "rtl/exceptions.h"
#include "surface/metafile_player.h"

#include <QPainter>

#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// Shared by all metafiles and read at each Width or Height call, so a change also alters the size
// of those already loaded.
int gPixelsPerInch = 96;

constexpr std::string_view kInvalidMetafile = "Metafile is not valid";

// a * b / c rounded to the nearest integer, halves away from zero.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    // Half the divisor is added to the magnitude and the sign put back afterwards: -5 * 1 / 2
    // gives (5 + 1) / 2 = 3, so -3. The divisor must be positive.
    const std::int64_t product = a * b;
    const std::int64_t quotient = (std::llabs(product) + c / 2) / c;
    return product < 0 ? -quotient : quotient;
}

// A pixel size can pass 32 bits only when the density is above 2540, as below that it is no larger
// than the size in 0.01 mm.
std::int32_t ClampToInt32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

std::unique_ptr<TMetafile> TMetafile::LoadFromBytes(std::vector<std::uint8_t> bytes) {
    std::unique_ptr<TMetafile> metafile(new TMetafile);
    const metafile::ByteView view(bytes.data(), bytes.size());
    if (metafile::LooksLikeEmf(view)) {
        metafile::EmfHeader &header = metafile->emfHeader_;
        switch (metafile::CheckEmf(view, header)) {
        case metafile::EmfCheck::Truncated:
            throw EReadError();
        case metafile::EmfCheck::Invalid:
            throw EInvalidGraphic(std::string(kInvalidMetafile));
        case metafile::EmfCheck::Valid:
            break;
        }
        // Bytes after the length the header gives are dropped. The view is not used from here on,
        // as it refers to the vector being changed.
        bytes.resize(header.totalBytes);
        metafile->enhanced_ = true;
        // CheckEmf has made sure that both differences fit in 32 bits.
        metafile->mmWidth_ = header.frameRight - header.frameLeft;
        metafile->mmHeight_ = header.frameBottom - header.frameTop;
    } else {
        metafile::WmfHeader &header = metafile->wmfHeader_;
        if (!metafile::CheckWmf(view, header)) {
            throw EInvalidGraphic(std::string(kInvalidMetafile));
        }
        // There are 2540 units of 0.01 mm in an inch: 1000 units at 1440 per inch make 1764.
        metafile->mmWidth_ =
            static_cast<std::int32_t>(MulDiv(header.right - header.left, 2540, header.unitsPerInch));
        metafile->mmHeight_ =
            static_cast<std::int32_t>(MulDiv(header.bottom - header.top, 2540, header.unitsPerInch));
    }
    metafile->bytes_ = std::move(bytes);
    return metafile;
}

TMetafile::~TMetafile() = default;

std::int32_t TMetafile::Width() const { return ClampToInt32(MulDiv(mmWidth_, gPixelsPerInch, 2540)); }
std::int32_t TMetafile::Height() const { return ClampToInt32(MulDiv(mmHeight_, gPixelsPerInch, 2540)); }

void TMetafile::Draw(QPainter &painter, const TRect &dest) const {
    const metafile::ByteView view(bytes_.data(), bytes_.size());
    // The subtraction is done in double, so edges far apart cannot overflow an integer.
    const QRectF target(dest.Left, dest.Top, static_cast<double>(dest.Right) - dest.Left,
                        static_cast<double>(dest.Bottom) - dest.Top);
    if (enhanced_) {
        metafile::MetafilePlayer player(painter, metafile::MetafilePlayer::ForEmf(emfHeader_, target),
                                        emfHeader_.handles);
        metafile::PlayEmf(view, player);
    } else {
        metafile::MetafilePlayer player(painter, metafile::MetafilePlayer::ForWmf(wmfHeader_, target),
                                        wmfHeader_.objects);
        metafile::PlayWmf(view, wmfHeader_, player);
    }
}

void TMetafile::SetPixelsPerInch(int pixelsPerInch) {
    // Zero or a negative density is ignored and the earlier value stays.
    if (pixelsPerInch > 0) {
        gPixelsPerInch = pixelsPerInch;
    }
}

int TMetafile::PixelsPerInch() { return gPixelsPerInch; }
