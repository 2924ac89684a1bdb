#pragma once

// Reading a named file for the picture readers: opened without blocking, only
// a regular file, and never read past the length it had when it was opened.

#include "surface/dib/byte_source.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// A regular file open for reading, with its length at opening (0 for files,
// such as those of /proc and /sys, that report none).
class OpenedFile {
public:
    // Fails with EFOpenError "Cannot open file "%s". %s" and the system's
    // text; a folder is EISDIR, any other file that is not regular EINVAL. A
    // named pipe cannot hold the program up.
    explicit OpenedFile(const std::string &path);
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;
    ~OpenedFile();

    [[nodiscard]] int descriptor() const { return fd_; }
    [[nodiscard]] std::uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The file read in place with positional reads, never past its length at
// opening: a file that grows meanwhile is read as it was. A file that reports
// no length is read as far as the reader asks. A failing read is EReadError.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(const OpenedFile &file);
    [[nodiscard]] std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t *into, std::size_t count) override;

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t end_;
};

// How far a format can use a file, judged from the bytes read so far and the
// file's length at opening (0 when it reported none). It may also fail as
// the format's reader would, once the bytes read show the file is not one.
using FileExtent = std::function<std::uint64_t(std::span<const std::uint8_t> head, std::uint64_t fileLength)>;

// The bytes of a file for the readers that keep it in memory: as far as
// `extent` says the format can use them, no further than the file's length at
// opening. A file that reports no length is read in whole 4 KiB blocks and no
// further than 64 MiB. Memory that cannot be had is EOSError with ENOMEM.
[[nodiscard]] std::vector<std::uint8_t> readFileBytes(const OpenedFile &file, const FileExtent &extent);
