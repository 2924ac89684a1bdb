#pragma once

// What the parts of replaceFileContent share: the system calls as a save makes
// them (file_replace_calls.cpp) and the files a save makes of its own, the
// backup copy and the new file (file_replace_own_files.cpp). The two roads
// themselves are in file_replace.cpp.

#include "rtl/exceptions.h"
#include "surface/io/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace file_replace {

// Written content is handed to the disk in pieces of this size as it comes,
// so that little is left to flush at the end.
constexpr std::uint64_t kWriteBackPiece = std::uint64_t{8} << 20U;
constexpr std::string_view kUnfinishedSuffix = "~polarplot-unfinished";

[[noreturn]] inline void failWrite() { throw EWriteError(); }

template <typename Call> auto retryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// ---- The system calls (file_replace_calls.cpp) -----------------------------

// Starts writing [from, to) of the file to the disk without waiting for it.
void startWriteBack(int fd, std::uint64_t from, std::uint64_t to);

// False with errno set when not all could be written.
bool writeAllAt(int fd, const std::uint8_t *bytes, std::size_t count, std::uint64_t at);

// Puts the bytes of the content that fall in [from, to) at their places in a
// file of the content's `size`, and fails where the content is not that size.
void writeContent(int fd, std::uint64_t size, std::uint64_t from, std::uint64_t to,
                  const ContentWriter &write);

// The content on the disk; `whole`: the file's owner, mode and attributes too.
bool flushed(int fd, bool whole = false);
void sync(int fd, bool whole = false);

bool fitsFileSizeLimit(std::uint64_t size);

enum class Reservation { Made, Unsupported };

// Reserves the blocks for the first `size` bytes without changing the file's
// length, so that the old content reads as before until it is overwritten.
Reservation reserve(int fd, std::uint64_t oldSize, std::uint64_t size);

// File systems that write an overwritten block elsewhere, so that a
// reservation over a file's own blocks holds nothing.
bool copiesOnWrite(int fd);

void requireFreeRoom(int fd, std::uint64_t size);

bool sameFile(const struct stat &a, const struct stat &b);

struct Location {
    std::string folder;
    std::string name;
};

// Where the open file lies under its own name: the path with symbolic links
// in its last part followed; nothing when that path no longer leads to it.
std::optional<Location> realLocation(const std::string &path, const struct stat &file);

void removeCreated(const std::string &path, int fd);

// Opens the file for writing, or creates it (through a symbolic link that
// leads nowhere yet, its target; `created` tells which), and waits for the
// other saves of it to end. A save that replaced the file meanwhile left
// another file under the name, which is then opened in its turn.
FileDescriptor openForSave(const std::string &path, bool &created, struct stat &status);

// ---- Our own files (file_replace_own_files.cpp) ----------------------------

// The file's name followed by one of ours, its start shortened where the whole
// would be too long for a name (not inside a UTF-8 character).
std::string ownName(const std::string &name, std::string_view suffix);

// The old content of a file being rewritten in place, whole and flushed under
// a name that says what it is, for as long as the rewriting lasts; removed
// again unless kept.
class Backup {
public:
    // Fails with EWriteError where no copy can be made.
    Backup(int file, const std::string &path, const struct stat &old, int folder, const std::string &name);
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;
    ~Backup();
    // Whether the file's blocks are the copy's too, so that overwriting them
    // needs new room on any file system.
    [[nodiscard]] bool sharesBlocks() const { return shared_; }
    // Puts the old content back into the file; false where that fails.
    bool restore(int file, std::uint64_t size) const;
    void keep() { kept_ = true; }

private:
    // `refused`: the folder takes no new file from this user.
    bool createIn(int folder, int reader, const struct stat &old, std::uint64_t size, bool &refused);
    // The first free backup name; an older backup is the only copy of what a
    // killed save left, and stays.
    bool giveName(int folder, const std::string &unfinished);

    std::string name_;
    FileDescriptor folder_;
    FileDescriptor copy_;
    std::string named_;
    bool shared_ = false;
    bool kept_ = false;
};

// A new file beside the old one; removed again unless it took the old one's
// place. Where the file system allows, it has no name until it is complete,
// so a save that is killed half way leaves nothing behind.
class TempFile {
public:
    TempFile(int folder, const std::string &name);
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile();
    [[nodiscard]] int get() const { return fd_.get(); }
    bool renameOver(const std::string &name);

private:
    int folder_;
    std::string unfinished_;
    bool named_ = false;
    FileDescriptor fd_;
    bool renamed_ = false;
};

} // namespace file_replace
