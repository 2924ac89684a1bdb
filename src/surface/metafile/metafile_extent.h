#pragma once

// How much of a file named as a metafile can matter, judged from its first
// bytes as they are read: no more than the metafile's own records reach.

#include <cstdint>
#include <span>

// An enhanced metafile reaches as far as its header's total size says; a file
// shorter than that is not read (the reader refuses it at once), and a header
// whose fixed fields cannot make a picture fails here, with EInvalidGraphic
// "Metafile is not valid", before anything more is read. A Windows metafile
// reaches to the end of its end-of-file record, found by walking the records'
// sizes; it is read in steps that double what has been read, none past the
// end its header's size field gives until the records go beyond it: a tail
// after the records is not read (no more than one step of it, where that
// field claims more than the records hold). Anything that is neither reaches no further than the bytes that
// show it. `fileLength` is the file's length at opening, 0 when it reported none.
[[nodiscard]] std::uint64_t metafileFileExtent(std::span<const std::uint8_t> head, std::uint64_t fileLength);
