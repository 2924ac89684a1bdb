#include "surface/picture_io.h"

#include "rtl/exceptions.h"
#include "surface/bitmap.h"
#include "surface/bmp_reader.h"
#include "surface/bmp_writer.h"
#include "surface/byte_stream.h"
#include "surface/file_replace.h"
#include "surface/icon.h"
#include "surface/metafile.h"
#include "surface/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A file read in place with positional reads.
class FileByteSource final : public ByteSource {
public:
    FileByteSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    [[nodiscard]] std::uint64_t Size() const override { return size_; }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t *into, std::size_t count) override {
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
};

// The whole file, for the readers that keep it in memory.
std::vector<std::uint8_t> ReadWholeFile(int fd, std::uint64_t sizeHint) {
    const std::uint64_t limit = AvailableMemory();
    if (sizeHint > limit || sizeHint > std::numeric_limits<std::size_t>::max()) {
        throw rtl::OSError(ENOMEM);
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(sizeHint));
        FileByteSource source(fd, sizeHint);
        bytes.resize(source.ReadAt(0, bytes.data(), bytes.size()));
        // A file that grew since it was opened is read to its end.
        std::uint8_t chunk[65536];
        for (;;) {
            const std::size_t n = source.ReadAt(bytes.size(), chunk, sizeof chunk);
            if (n == 0) {
                break;
            }
            if (bytes.size() + n > limit) {
                throw rtl::OSError(ENOMEM);
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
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
        return TIcon::LoadFromBytes(ReadWholeFile(fd, size));
    case FormatClass::Metafile:
        return TMetafile::LoadFromBytes(ReadWholeFile(fd, size));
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
