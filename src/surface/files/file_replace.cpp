#include "surface/files/file_replace.h"

#include "rtl/exceptions.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

// Which road a save takes.
//
// Replacing (writing a new file beside the old one, then renaming it over the
// old one) survives anything that stops the save half way, but the result is
// another inode. It is taken only when nothing but the inode number tells the
// new file from the old one: the old one is a regular file with one link, in a
// folder on its own file system that the user may write, and the new file
// took the old one's owner, group, mode bits and every extended attribute that
// the old one shows (access and default ACLs, user.* and security.* names),
// all checked after they were set.
//
// Everywhere else (hard links, a file of another owner or group that the user
// may write, a folder the user may not write, an attribute that cannot be set
// again) the file is rewritten in place, as the user could have done with any
// editor: first the room for the new content is reserved, so that a full disk
// fails before the first old byte is overwritten, then the content is written
// from the start and the file is cut to its new length. Where the file system
// cannot reserve, the part of the new content beyond the old end is written
// and flushed first, which claims all the room that overwriting needs on a
// file system that writes in place. One that copies on write (btrfs, ZFS)
// needs room for the overwritten blocks too, which no call reserves: there a
// full disk can still cut the old content of a file rewritten in place.
//
// A new file is created under its name and written there; when writing fails
// it is removed again.

namespace {

// Symbolic links followed to find the folder that the file is in.
constexpr int kMaxLinks = 40;
// The temporary file's name starts with at most this much of the file's name,
// so that with a dot and six characters it stays within 255 bytes.
constexpr std::size_t kTempNamePrefix = 200;

[[noreturn]] void failCreate(const std::string &path, int errorCode) {
    throw EFCreateError("Cannot create file \"" + path + "\". " + rtl::systemErrorText(errorCode));
}

[[noreturn]] void failWrite() { throw EWriteError(); }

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
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

// A write past the file size limit raises SIGXFSZ, whose default action ends
// the process. Saving is the only place where the program writes files, so the
// signal is ignored for as long as a save runs, and the write then fails with
// EFBIG like any other; whatever the process had set is put back afterwards.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        restore_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored &) = delete;
    FileSizeSignalIgnored &operator=(const FileSizeSignalIgnored &) = delete;
    ~FileSizeSignalIgnored() {
        if (restore_) {
            ::sigaction(SIGXFSZ, &previous_, nullptr);
        }
    }

private:
    struct sigaction previous_ {};
    bool restore_ = false;
};

class CountingSink final : public ByteSink {
public:
    void write(std::span<const std::uint8_t> bytes) override { count_ += bytes.size(); }
    [[nodiscard]] std::uint64_t count() const { return count_; }

private:
    std::uint64_t count_ = 0;
};

// Puts the bytes of the content that fall in [from, to) at their places in
// the file and passes over the others.
class FileWindowSink final : public ByteSink {
public:
    FileWindowSink(int fd, std::uint64_t size, std::uint64_t from, std::uint64_t to)
        : fd_(fd), size_(size), from_(from), to_(to) {}
    void write(std::span<const std::uint8_t> bytes) override {
        const std::uint64_t start = position_;
        position_ += bytes.size();
        if (position_ > size_) {
            failWrite(); // more than was counted: the reservation would not hold it
        }
        const std::uint64_t first = std::max(start, from_);
        const std::uint64_t last = std::min(position_, to_);
        for (std::uint64_t at = first; at < last;) {
            // The kernel moves at most about 2 GiB per call.
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(last - at, 1U << 30U));
            const ssize_t n = retryInterrupted(
                [&] { return ::pwrite(fd_, bytes.data() + (at - start), piece, static_cast<off_t>(at)); });
            if (n <= 0) {
                failWrite();
            }
            at += static_cast<std::uint64_t>(n);
        }
    }
    [[nodiscard]] std::uint64_t Position() const { return position_; }

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t from_;
    std::uint64_t to_;
    std::uint64_t position_ = 0;
};

void writeContent(int fd, std::uint64_t size, std::uint64_t from, std::uint64_t to,
                  const ContentWriter &write) {
    FileWindowSink sink(fd, size, from, to);
    write(sink);
    if (sink.Position() != size) {
        failWrite();
    }
}

void sync(int fd) {
    // File systems that keep nothing to flush say so with EINVAL or EROFS.
    if (retryInterrupted([&] { return ::fsync(fd); }) != 0 && errno != EINVAL && errno != EROFS) {
        failWrite();
    }
}

bool fitsFileSizeLimit(std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           size <= limit.rlim_cur;
}

enum class Reservation { Made, Unsupported };

// Reserves the blocks for the first `size` bytes without changing the file's
// length, so that the old content reads as before until it is overwritten.
Reservation reserve(int fd, std::uint64_t oldSize, std::uint64_t size) {
    if (size == 0) {
        return Reservation::Made;
    }
    if (retryInterrupted([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) ==
        0) {
        return Reservation::Made;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        return Reservation::Unsupported;
    }
    // What was reserved beyond the old end before the failure is given back.
    if (size > oldSize) {
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                    static_cast<off_t>(size - oldSize));
    }
    failWrite();
}

void rewriteInPlace(int fd, std::uint64_t oldSize, std::uint64_t size, const ContentWriter &write) {
    if (reserve(fd, oldSize, size) == Reservation::Made) {
        writeContent(fd, size, 0, size, write);
    } else {
        // What lies beyond the old end first, flushed, so that a full disk is
        // met there; the old length is put back when that part fails.
        if (size > oldSize) {
            try {
                writeContent(fd, size, oldSize, size, write);
                sync(fd);
            } catch (const EWriteError &) {
                // The write's error is the one reported, whatever the truncation gives.
                [[maybe_unused]] const int restored = ::ftruncate(fd, static_cast<off_t>(oldSize));
                throw;
            }
        }
        writeContent(fd, size, 0, std::min(oldSize, size), write);
    }
    if (retryInterrupted([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
        failWrite();
    }
    sync(fd);
}

// Opens the file for writing, or creates it (through a symbolic link that
// leads nowhere yet, its target); `created` tells which.
int openTarget(const std::string &path, bool &created) {
    // Not blocking, so that a named pipe cannot hold the program up.
    constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    created = false;
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0) {
        return fd;
    }
    if (errno != ENOENT) {
        failCreate(path, errno);
    }
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        struct stat link {};
        const bool dangling = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        fd = ::open(path.c_str(), kFlags | O_CREAT, 0666);
        if (fd >= 0) {
            created = dangling;
            return fd;
        }
    }
    if (fd < 0) {
        failCreate(path, errno);
    }
    created = true;
    return fd;
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Location {
    std::string folder;
    std::string name;
};

// Where the open file lies under its own name: the path with symbolic links
// in its last part followed; nothing when that path no longer leads to it.
std::optional<Location> realLocation(const std::string &path, const struct stat &file) {
    std::string current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            return std::nullopt;
        }
        const auto slash = current.find_last_of('/');
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
        if (S_ISLNK(status.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
                return std::nullopt;
            }
            target.resize(static_cast<std::size_t>(n));
            if (target.front() != '/') {
                target.insert(0, folder + "/");
            }
            current = std::move(target);
            continue;
        }
        if (!sameFile(status, file) || slash == current.size() - 1) {
            return std::nullopt;
        }
        return Location{std::move(folder), slash == std::string::npos ? current : current.substr(slash + 1)};
    }
    return std::nullopt;
}

void removeCreated(const std::string &path, int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0) {
        return;
    }
    if (const auto location = realLocation(path, file)) {
        ::unlink((location->folder + "/" + location->name).c_str());
    }
}

using Attributes = std::map<std::string, std::string>;

// Every extended attribute that the file shows, or nothing when one of them
// cannot be read.
std::optional<Attributes> readAttributes(int fd) {
    Attributes attributes;
    std::string names;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) {
                return attributes;
            }
            return std::nullopt;
        }
        names.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t n = ::flistxattr(fd, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno != ERANGE) { // ERANGE: the list grew meanwhile
            return std::nullopt;
        }
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value;
        for (;;) {
            const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
            if (size < 0) {
                return std::nullopt;
            }
            value.assign(static_cast<std::size_t>(size), '\0');
            const ssize_t n = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (n >= 0) {
                value.resize(static_cast<std::size_t>(n));
                break;
            }
            if (errno != ERANGE) {
                return std::nullopt;
            }
        }
        attributes.emplace(name, std::move(value));
    }
    return attributes;
}

bool copyAttributes(const Attributes &wanted, int to) {
    const auto present = readAttributes(to);
    if (!present) {
        return false;
    }
    for (const auto &[name, value] : *present) {
        if (!wanted.contains(name) && ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
    for (const auto &[name, value] : wanted) {
        const auto found = present->find(name);
        if ((found == present->end() || found->second != value) &&
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return true;
}

constexpr mode_t kModeBits = 07777;

// Gives the new file everything the old one is known by; false when any of it
// does not take.
bool takeIdentity(int from, const struct stat &old, int to) {
    const auto attributes = readAttributes(from);
    if (!attributes) {
        return false;
    }
    struct stat fresh {};
    if (::fstat(to, &fresh) != 0) {
        return false;
    }
    if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
        ::fchown(to, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    // Attributes before the mode: setting an access ACL sets the mode bits too.
    if (!copyAttributes(*attributes, to) || ::fchmod(to, old.st_mode & kModeBits) != 0) {
        return false;
    }
    const auto taken = readAttributes(to);
    return ::fstat(to, &fresh) == 0 && fresh.st_uid == old.st_uid && fresh.st_gid == old.st_gid &&
           (fresh.st_mode & kModeBits) == (old.st_mode & kModeBits) && taken && *taken == *attributes;
}

std::string tempName(const std::string &name, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t seed = ticks ^ (static_cast<std::uint64_t>(::getpid()) << 32U) ^
                         (std::uint64_t{counter++} * 7919U) ^ attempt;
    std::string suffix = ".";
    for (int i = 0; i < 6; ++i) {
        suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[seed % 36];
        seed /= 36;
    }
    return name.substr(0, kTempNamePrefix) + suffix;
}

// A new file beside the old one; removed again unless it took the old one's
// place. Where the file system allows, it has no name until it is complete,
// so a save that is killed half way leaves nothing behind.
class TempFile {
public:
    TempFile(int folder, std::string name) : folder_(folder), base_(std::move(name)) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            return;
        }
        for (unsigned attempt = 0; attempt < kNameAttempts && fd_ < 0; ++attempt) {
            name_ = tempName(base_, attempt);
            fd_ = ::openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
            if (!renamed_ && !name_.empty()) {
                ::unlinkat(folder_, name_.c_str(), 0);
            }
        }
    }
    [[nodiscard]] int get() const { return fd_; }
    bool renameOver(const std::string &name) {
        if (name_.empty() && !giveName()) {
            return false;
        }
        renamed_ = ::renameat(folder_, name_.c_str(), folder_, name.c_str()) == 0;
        return renamed_;
    }

private:
    static constexpr unsigned kNameAttempts = 100;

    // An anonymous file gets a name only once it is complete; rename cannot
    // take it over the old one without.
    bool giveName() {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string candidate = tempName(base_, attempt);
            int linked = ::linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT) {
                // No /proc: the descriptor itself, for those who may.
                linked = ::linkat(fd_, "", folder_, candidate.c_str(), AT_EMPTY_PATH);
            }
            if (linked == 0) {
                name_ = std::move(candidate);
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    int folder_;
    std::string base_;
    int fd_ = -1;
    std::string name_;
    bool renamed_ = false;
};

// Writes the content into a new file and renames it over the old one; false,
// with nothing changed, where that would not keep the file what it is.
bool replaceByRename(const std::string &path, int old, const struct stat &status, std::uint64_t size,
                     const ContentWriter &write) {
    if (status.st_nlink != 1) {
        return false;
    }
    const auto location = realLocation(path, status);
    if (!location) {
        return false;
    }
    FileDescriptor folder(::open(location->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStatus {};
    if (folder.get() < 0 || ::fstat(folder.get(), &folderStatus) != 0 ||
        folderStatus.st_dev != status.st_dev) {
        return false; // a file mounted over another cannot be renamed over
    }
    TempFile temp(folder.get(), location->name);
    if (temp.get() < 0 || !takeIdentity(old, status, temp.get())) {
        return false;
    }
    // Where the disk has no room for a second copy, the old file's own room
    // may still take the new content.
    if (size > 0 &&
        retryInterrupted([&] { return ::fallocate(temp.get(), 0, 0, static_cast<off_t>(size)); }) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        if (errno == ENOSPC || errno == EDQUOT) {
            return false;
        }
        failWrite();
    }
    writeContent(temp.get(), size, 0, size, write);
    // Writing by a user without the privilege drops the set-id bits.
    if ((status.st_mode & (S_ISUID | S_ISGID)) != 0 &&
        ::fchmod(temp.get(), status.st_mode & kModeBits) != 0) {
        failWrite();
    }
    sync(temp.get());
    if (!temp.renameOver(location->name)) {
        failWrite();
    }
    ::fsync(folder.get());
    return true;
}

} // namespace

void replaceFileContent(const std::string &path, const ContentWriter &write) {
    const FileSizeSignalIgnored signalIgnored;
    CountingSink counter;
    write(counter);
    const std::uint64_t size = counter.count();

    bool created = false;
    const FileDescriptor file(openTarget(path, created));
    const int fd = file.get();
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        failCreate(path, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        failCreate(path, EINVAL);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    if (created) {
        try {
            if (!fitsFileSizeLimit(size)) {
                failWrite();
            }
            rewriteInPlace(fd, 0, size, write);
        } catch (...) {
            removeCreated(path, fd);
            throw;
        }
        return;
    }
    if (!fitsFileSizeLimit(size)) {
        failWrite();
    }
    if (!replaceByRename(path, fd, status, size, write)) {
        rewriteInPlace(fd, static_cast<std::uint64_t>(status.st_size), size, write);
    }
}
