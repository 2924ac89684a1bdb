#pragma once

// The bytes of a metafile as its readers and its player see them: a lenient
// ByteReader, whose every read names its offset and gives 0 outside the
// bytes, so that a record shorter than its fixed part can never make a reader
// step outside the file.

#include "rtl/exceptions.h"
#include "surface/dib/little_endian.h"

namespace metafile {

// What a reader fails with at the first byte that does not make a well-formed
// metafile.
[[noreturn]] inline void failInvalidMetafile() { throw EInvalidGraphic("Metafile is not valid"); }

} // namespace metafile
