#include "surface/metafile/metafile_extent.h"

#include "surface/metafile/emf_reader.h"
#include "surface/metafile/metafile_bytes.h"
#include "surface/metafile/wmf_reader.h"

#include <algorithm>

namespace {

// An enhanced metafile has more than 100 bytes; fewer cannot tell the formats
// apart.
constexpr std::uint64_t kRecognisedFrom = 101;
// The least a step of the walk through a Windows metafile reads ahead.
constexpr std::uint64_t kSmallestStep = std::uint64_t{64} << 10U;

} // namespace

std::uint64_t metafileFileExtent(std::span<const std::uint8_t> head, std::uint64_t fileLength) {
    if (head.size() < kRecognisedFrom) {
        return kRecognisedFrom;
    }
    const ByteReader bytes(head);
    if (metafile::looksLikeEmf(bytes)) {
        const metafile::EmfHeader header = metafile::emfHeaderFields(bytes);
        if (fileLength != 0 && header.totalBytes > fileLength) {
            return head.size(); // shorter than its header says: readEmf refuses it
        }
        metafile::checkEmfHeaderFields(header);
        return std::max<std::uint64_t>(kRecognisedFrom, header.totalBytes);
    }
    const metafile::WmfReach reach = metafile::wmfReach(bytes);
    if (reach.complete) {
        return reach.end;
    }
    // Steps that double what has been read, so that the walk is done again
    // only a few times; none past the end the header gives while the records
    // have not gone beyond it.
    const std::uint64_t step = std::max<std::uint64_t>(kSmallestStep, 2 * std::uint64_t{head.size()});
    const std::uint64_t limit = reach.end <= reach.claimed ? reach.claimed : step;
    return std::max(reach.end, std::min(limit, step));
}
