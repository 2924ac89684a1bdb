#include "surface/io/file_read.h"

#include "rtl/exceptions.h"
#include "surface/io/available_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

namespace {

// A file that reports no length is read no further than this, whatever its
// format would allow.
constexpr std::uint64_t kUnsizedFileLimit = std::uint64_t{64} << 20U;
constexpr std::uint64_t kUnsizedBlock = 4096;

[[noreturn]] void failOpen(const std::string &path, int errorCode) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + rtl::systemErrorText(errorCode));
}

} // namespace

OpenedFile::OpenedFile(const std::string &path) {
    // Not blocking, so that a named pipe cannot hold the program up; only
    // regular files are read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        failOpen(path, errno);
    }
    try {
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            failOpen(path, errno);
        }
        if (S_ISDIR(status.st_mode)) {
            failOpen(path, EISDIR);
        }
        if (!S_ISREG(status.st_mode)) {
            failOpen(path, EINVAL);
        }
        size_ = static_cast<std::uint64_t>(status.st_size);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    }
}

OpenedFile::~OpenedFile() { ::close(fd_); }

FileByteSource::FileByteSource(const OpenedFile &file)
    : fd_(file.descriptor()), size_(file.size()),
      end_(file.size() != 0 ? file.size() : std::numeric_limits<std::uint64_t>::max()) {}

std::size_t FileByteSource::readAt(std::uint64_t offset, std::uint8_t *into, std::size_t count) {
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

std::vector<std::uint8_t> readFileBytes(const OpenedFile &file, const FileExtent &extent) {
    const bool sized = file.size() != 0;
    const std::uint64_t cap = sized ? file.size() : kUnsizedFileLimit;
    FileByteSource source(file);
    std::vector<std::uint8_t> bytes;
    try {
        for (;;) {
            std::uint64_t target = std::min(cap, extent(bytes, file.size()));
            if (target <= bytes.size()) {
                break;
            }
            if (!sized) {
                // Whole blocks: some such files (pagemap) refuse reads that
                // split their records.
                target = std::min(cap, (target + kUnsizedBlock - 1) / kUnsizedBlock * kUnsizedBlock);
            }
            if (target > memoryLimitFor(target) || target > std::numeric_limits<std::size_t>::max()) {
                throw rtl::osError(ENOMEM);
            }
            const std::size_t had = bytes.size();
            bytes.resize(static_cast<std::size_t>(target));
            const std::size_t got = source.readAt(had, bytes.data() + had, bytes.size() - had);
            bytes.resize(had + got);
            if (had + got < target) {
                break; // the file ends here
            }
        }
    } catch (const std::bad_alloc &) {
        throw rtl::osError(ENOMEM);
    }
    return bytes;
}
