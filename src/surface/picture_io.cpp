#include "surface/picture_io.h"

#include "rtl/exceptions.h"
#include "surface/available_memory.h"
#include "surface/bitmap.h"
#include "surface/bmp_reader.h"
#include "surface/bmp_writer.h"
#include "surface/byte_stream.h"
#include "surface/file_replace.h"
#include "surface/icon.h"
#include "surface/icon_directory.h"
#include "surface/metafile/metafile.h"
#include "surface/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class FormatClass { Metafile, Icon, Bitmap };

struct FormatRow {
    PictureFormat format;
    FormatClass graphicClass;
};

const std::vector<FormatRow> &FormatRows() {
    static const std::vector<FormatRow> rows = {
        {{"wmf", "Metafiles"}, FormatClass::Metafile},
        {{"emf", "Enhanced Metafiles"}, FormatClass::Metafile},
        {{"ico", "Icons"}, FormatClass::Icon},
        {{"bmp", "Bitmaps"}, FormatClass::Bitmap},
    };
    return rows;
}

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

[[noreturn]] void FailOpen(const std::string &path, int errorCode) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + rtl::SystemErrorText(errorCode));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int Get() const { return fd_; }

private:
    int fd_;
};

// A file read in place with positional reads, never past the length it had
// when it was opened: a file that grows meanwhile is read as it was. A file
// that reports no length (those of /proc and /sys) is read as far as the
// reader asks.
class FileByteSource final : public ByteSource {
public:
    FileByteSource(int fd, std::uint64_t size)
        : fd_(fd), size_(size), end_(size != 0 ? size : std::numeric_limits<std::uint64_t>::max()) {}
    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t *into, std::size_t count) override {
        if (offset >= end_) {
            return 0;
        }
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - offset));
        std::size_t done = 0;
        while (done < count) {
            const std::uint64_t at = offset + done;
            if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
                break;
            }
            // Large reads in pieces: the kernel moves at most about 2 GiB per call.
            const std::size_t piece = std::min<std::size_t>(count - done, std::size_t{1} << 30);
            const ssize_t n = ::pread(fd_, into + done, piece, static_cast<off_t>(at));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw EReadError();
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t end_;
};

// A file that reports no length is read no further than this, whatever its
// format would allow.
constexpr std::uint64_t kUnsizedFileLimit = std::uint64_t{64} << 20U;
constexpr std::uint64_t kUnsizedBlock = 4096;

constexpr std::size_t kEmfRecognisedFrom = 101;  // an enhanced metafile has more than 100 bytes
constexpr std::size_t kEmfTotalSizeAt = 48;      // nBytes of the header record
constexpr std::size_t kWmfTotalWordsAt = 22 + 6; // mtSize of META_HEADER, behind the placeable header
constexpr std::size_t kWmfHeadersEnd = 22 + 18;

std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) { return LoadU32(bytes.data() + at); }

// How much of a metafile can matter, judged from its first bytes `head`: an
// enhanced metafile's total size from its header; a Windows metafile's, as its
// header gives it, only for a file without a length of its own (its records
// are read to their end-of-file record, which may lie beyond that size).
std::uint64_t MetafileExtent(std::span<const std::uint8_t> head, bool sized) {
    if (head.size() < kEmfRecognisedFrom) {
        return kEmfRecognisedFrom;
    }
    if (Le32(head, 0) == 1 && Le32(head, 40) == 0x464D4520) { // EMR_HEADER, " EMF"
        return std::max<std::uint64_t>(kEmfRecognisedFrom, Le32(head, kEmfTotalSizeAt));
    }
    if (sized) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return std::max<std::uint64_t>(kWmfHeadersEnd, 22 + 2 * std::uint64_t{Le32(head, kWmfTotalWordsAt)});
}

// The bytes of a file for the readers that keep it in memory: as far as the
// format can use them, no further than the file's length at opening.
std::vector<std::uint8_t> ReadFileBytes(int fd, std::uint64_t openedSize, FormatClass graphicClass) {
    const bool sized = openedSize != 0;
    const std::uint64_t cap = sized ? openedSize : kUnsizedFileLimit;
    FileByteSource source(fd, openedSize);
    std::vector<std::uint8_t> bytes;
    try {
        for (;;) {
            const std::uint64_t extent =
                graphicClass == FormatClass::Icon ? IconFileExtent(bytes) : MetafileExtent(bytes, sized);
            std::uint64_t target = std::min(cap, extent);
            if (target <= bytes.size()) {
                break;
            }
            if (!sized) {
                // Whole blocks: some such files (pagemap) refuse reads that
                // split their records.
                target = std::min(cap, (target + kUnsizedBlock - 1) / kUnsizedBlock * kUnsizedBlock);
            }
            if (target > MemoryLimitFor(target) || target > std::numeric_limits<std::size_t>::max()) {
                throw rtl::OSError(ENOMEM);
            }
            const std::size_t had = bytes.size();
            bytes.resize(static_cast<std::size_t>(target));
            const std::size_t got = source.ReadAt(had, bytes.data() + had, bytes.size() - had);
            bytes.resize(had + got);
            if (had + got < target) {
                break; // the file ends here
            }
        }
    } catch (const std::bad_alloc &) {
        throw rtl::OSError(ENOMEM);
    }
    return bytes;
}

std::unique_ptr<TGraphic> ReadGraphic(FormatClass graphicClass, int fd, std::uint64_t size) {
    switch (graphicClass) {
    case FormatClass::Bitmap: {
        FileByteSource source(fd, size);
        return ReadBmp(source);
    }
    case FormatClass::Icon:
        return TIcon::LoadFromBytes(ReadFileBytes(fd, size, graphicClass));
    case FormatClass::Metafile:
        return TMetafile::LoadFromBytes(ReadFileBytes(fd, size, graphicClass));
    }
    return nullptr;
}

} // namespace

const std::vector<PictureFormat> &PictureFormats() {
    static const std::vector<PictureFormat> formats = [] {
        std::vector<PictureFormat> list;
        for (const FormatRow &row : FormatRows()) {
            list.push_back(row.format);
        }
        return list;
    }();
    return formats;
}

std::string FileExtension(std::string_view path) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
        return {};
    }
    return std::string(path.substr(dot + 1));
}

void LoadPictureFromFile(TPicture &picture, const std::string &path) {
    const std::string extension = FileExtension(path);
    const std::string lower = AsciiLower(extension);
    const auto &rows = FormatRows();
    const FormatRow *found = nullptr;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (row->format.extension == lower) {
            found = &*row;
            break;
        }
    }
    if (found == nullptr) {
        throw EInvalidGraphic("Unknown picture file extension (." + extension + ")");
    }

    // Not blocking, so that a named pipe cannot hold the program up; only
    // regular files are read.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        FailOpen(path, errno);
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        FailOpen(path, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        FailOpen(path, EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        FailOpen(path, EINVAL);
    }
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags >= 0) {
        ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    std::unique_ptr<TGraphic> graphic =
        ReadGraphic(found->graphicClass, file.Get(), static_cast<std::uint64_t>(status.st_size));
    picture.SetGraphic(std::move(graphic));
}

void SaveBitmapToFile(const TBitmap &bitmap, const std::string &path) {
    ReplaceFileContent(path, [&bitmap](ByteSink &sink) { WriteBmp(bitmap, sink); });
}
