#include "surface/io/file_replace.h"

#include "rtl/exceptions.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Which road a save takes.
//
// Every save holds an advisory write lock (an open file description lock) on
// the file while it runs, so that two saves of this program into one file take
// turns; a program that ignores such locks can still write between them.
//
// Replacing (writing a new file beside the old one, then renaming it over the
// old one) survives anything that stops the save half way, but the result is
// another inode. It is taken only when nothing but the inode number tells the
// new file from the old one: the old one is a regular file with one link, in a
// folder on its own file system that the user may write, and the new file
// took the old one's owner, group, mode bits and every extended attribute that
// the old one shows (access and default ACLs, user.* and security.* names),
// all checked after they were set. The new file needs room for the whole new
// content beside the old one; where there is none the save fails and the old
// file stays as it was. (Rewriting in place would not need less: the copy of
// the old content below takes as much.)
//
// Everywhere else (hard links, a file of another owner or group that the user
// may write, a folder the user may not write, an attribute that cannot be set
// again) the file is rewritten in place, as the user could have done with any
// editor. First a whole copy of the old content is made and flushed under a
// name that says what it is, "NAME~polarplot-backup" beside the file (or, in
// a folder the user may not write, in polarplot's folder under
// $XDG_STATE_HOME, by default ~/.local/state); a save killed from then on
// leaves the old content there, and later saves leave that copy alone, since
// it may be the only whole one (theirs take the next free number).
// Then the room for the new content is reserved, so that a full disk fails
// before the first old byte is overwritten, the content is written from the
// start and the file is cut to its new length. Where the file system cannot
// reserve, the part of the new content beyond the old end is written and
// flushed first, which claims all the room that overwriting needs on a file
// system that writes in place. One that copies on write (btrfs, ZFS, or any
// file whose blocks the copy shares) needs new room for every overwritten
// block, which no reservation promises: there the free room is checked
// instead. Whatever fails once an old byte is overwritten, the old content is
// put back from the copy; only where even that fails is the copy left for the
// user. The copy is removed when the save succeeds or fails cleanly.
//
// A new file is created under its name and takes the first road as an empty
// file of its own; when writing fails it is removed again.
//
// Where the file system has no anonymous files, the new file and the copy are
// written under "NAME~polarplot-unfinished" until they are whole; a save killed
// then leaves that one file, and the next save of the file removes it.

namespace {

// Symbolic links followed to find the folder that the file is in.
constexpr int kMaxLinks = 40;
// How often the file is opened again when another save replaced it while this
// one waited for the lock.
constexpr int kMaxReopens = 100;
// Written content is handed to the disk in pieces of this size as it comes,
// so that little is left to flush at the end.
constexpr std::uint64_t kWriteBackPiece = std::uint64_t{8} << 20U;
constexpr std::string_view kUnfinishedSuffix = "~polarplot-unfinished";
constexpr std::string_view kBackupSuffix = "~polarplot-backup";
// Backups left by saves that were killed are kept; a new one takes the next
// free number.
constexpr int kBackupNames = 100;
constexpr std::size_t kMaxName = 255;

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

// Starts writing [from, to) of the file to the disk without waiting for it.
void startWriteBack(int fd, std::uint64_t from, std::uint64_t to) {
    static_cast<void>(::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(to - from),
                                        SYNC_FILE_RANGE_WRITE));
}

// False with errno set when not all could be written.
bool writeAllAt(int fd, const std::uint8_t *bytes, std::size_t count, std::uint64_t at) {
    while (count > 0) {
        const ssize_t n =
            retryInterrupted([&] { return ::pwrite(fd, bytes, count, static_cast<off_t>(at)); });
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Puts the bytes of the content that fall in [from, to) at their places in
// the file and passes over the others.
class FileWindowSink final : public ByteSink {
public:
    FileWindowSink(int fd, std::uint64_t size, std::uint64_t from, std::uint64_t to)
        : fd_(fd), size_(size), from_(from), to_(to), handedOver_(from) {}
    void write(std::span<const std::uint8_t> bytes) override {
        const std::uint64_t start = position_;
        position_ += bytes.size();
        if (position_ > size_) {
            failWrite(); // more than was counted: the reservation would not hold it
        }
        const std::uint64_t first = std::max(start, from_);
        const std::uint64_t last = std::min(position_, to_);
        for (std::uint64_t at = first; at < last;) {
            const std::uint64_t pieceEnd = std::min(last, (at / kWriteBackPiece + 1) * kWriteBackPiece);
            if (!writeAllAt(fd_, bytes.data() + (at - start), static_cast<std::size_t>(pieceEnd - at), at)) {
                failWrite();
            }
            at = pieceEnd;
            if (at - handedOver_ >= kWriteBackPiece) {
                startWriteBack(fd_, handedOver_, at);
                handedOver_ = at;
            }
        }
    }
    [[nodiscard]] std::uint64_t Position() const { return position_; }

private:
    int fd_;
    std::uint64_t size_;
    std::uint64_t from_;
    std::uint64_t to_;
    std::uint64_t position_ = 0;
    std::uint64_t handedOver_;
};

void writeContent(int fd, std::uint64_t size, std::uint64_t from, std::uint64_t to,
                  const ContentWriter &write) {
    FileWindowSink sink(fd, size, from, to);
    write(sink);
    if (sink.Position() != size) {
        failWrite();
    }
}

// The content on the disk; `whole`: the file's owner, mode and attributes too.
bool flushed(int fd, bool whole = false) {
    // File systems that keep nothing to flush say so with EINVAL or EROFS.
    return retryInterrupted([&] { return whole ? ::fsync(fd) : ::fdatasync(fd); }) == 0 || errno == EINVAL ||
           errno == EROFS;
}

void sync(int fd, bool whole = false) {
    if (!flushed(fd, whole)) {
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

// Waits until no other save holds the file. False where the file system keeps
// no locks.
bool lockForSave(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return retryInterrupted([&] { return ::fcntl(fd, F_OFD_SETLKW, &lock); }) == 0;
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

// File systems that write an overwritten block elsewhere, so that a
// reservation over a file's own blocks holds nothing.
bool copiesOnWrite(int fd) {
    constexpr std::uint32_t kZfs = 0x2FC12FC1;
    constexpr std::uint32_t kBcachefs = 0xCA451A4E;
    constexpr std::array<std::uint32_t, 4> kCopyOnWrite = {BTRFS_SUPER_MAGIC, NILFS_SUPER_MAGIC, kZfs,
                                                           kBcachefs};
    struct statfs fileSystem {};
    if (::fstatfs(fd, &fileSystem) != 0) {
        return true;
    }
    return std::find(kCopyOnWrite.begin(), kCopyOnWrite.end(),
                     static_cast<std::uint32_t>(fileSystem.f_type)) != kCopyOnWrite.end();
}

void requireFreeRoom(int fd, std::uint64_t size) {
    struct statfs fileSystem {};
    if (::fstatfs(fd, &fileSystem) == 0 && fileSystem.f_bsize > 0 &&
        fileSystem.f_bavail < size / static_cast<std::uint64_t>(fileSystem.f_bsize) + 1) {
        failWrite();
    }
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

// Opens the file (see openTarget) and waits for the other saves of it to end.
// A save that replaced the file meanwhile left another file under the name,
// which is then opened in its turn.
FileDescriptor openForSave(const std::string &path, bool &created, struct stat &status) {
    for (int reopened = 0;; ++reopened) {
        FileDescriptor file(openTarget(path, created));
        if (::fstat(file.get(), &status) != 0) {
            failCreate(path, errno);
        }
        if (!S_ISREG(status.st_mode)) {
            failCreate(path, EINVAL);
        }
        if (!lockForSave(file.get()) || reopened == kMaxReopens) {
            return file;
        }
        struct stat named {};
        if (::fstat(file.get(), &status) == 0 && ::stat(path.c_str(), &named) == 0 &&
            sameFile(status, named)) {
            return file;
        }
    }
}

// The file's name followed by one of ours, its start shortened where the whole
// would be too long for a name (not inside a UTF-8 character).
std::string ownName(const std::string &name, std::string_view suffix) {
    std::size_t keep = std::min(name.size(), kMaxName - suffix.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0U) == 0x80U) {
        --keep;
    }
    return name.substr(0, keep) + std::string(suffix);
}

std::string backupName(const std::string &name, int number) {
    return ownName(name, std::string(kBackupSuffix) + (number > 1 ? "-" + std::to_string(number) : ""));
}

// Gives an anonymous file a name in `folder`; false with errno set when it
// cannot be given (EEXIST: the name is taken).
bool nameAnonymous(int fd, int folder, const std::string &name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    // No /proc: the descriptor itself, for those who may.
    return errno == ENOENT && ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// A new file in `folder`: anonymous where the file system allows, else under
// the unfinished name of `name`, any earlier file of that name removed first.
FileDescriptor createUnnamed(int folder, const std::string &name, int access, bool &named) {
    named = false;
    FileDescriptor fd(::openat(folder, ".", O_TMPFILE | access | O_CLOEXEC, 0600));
    if (fd.get() >= 0) {
        return fd;
    }
    const std::string unfinished = ownName(name, kUnfinishedSuffix);
    ::unlinkat(folder, unfinished.c_str(), 0);
    fd = FileDescriptor(::openat(folder, unfinished.c_str(),
                                 access | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    named = fd.get() >= 0;
    return fd;
}

// Copies the first `size` bytes of `from` into `to` from the start, handing
// them to the disk as it goes; false with errno set on failure.
bool copyContent(int from, int to, std::uint64_t size) {
    bool inKernel = true;
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t at = 0; at < size;) {
        const auto piece = static_cast<std::size_t>(std::min(size - at, kWriteBackPiece));
        ssize_t n = -1;
        if (inKernel) {
            auto in = static_cast<off_t>(at);
            auto out = static_cast<off_t>(at);
            n = retryInterrupted([&] { return ::copy_file_range(from, &in, to, &out, piece, 0); });
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EBADF)) {
                inKernel = false;
            }
        }
        if (!inKernel) {
            buffer.resize(piece);
            n = retryInterrupted([&] { return ::pread(from, buffer.data(), piece, static_cast<off_t>(at)); });
            if (n > 0 && !writeAllAt(to, buffer.data(), static_cast<std::size_t>(n), at)) {
                return false;
            }
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO; // the file is shorter than it was
            }
            return false;
        }
        startWriteBack(to, at, at + static_cast<std::uint64_t>(n));
        at += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The old content of a file being rewritten in place, whole and flushed under
// a name that says what it is, for as long as the rewriting lasts; removed
// again unless kept.
class Backup {
public:
    // Fails with EWriteError where no copy can be made.
    Backup(int file, const std::string &path, const struct stat &old, int folder, const std::string &name)
        : name_(name) {
        const FileDescriptor reader = openForReading(file, path, old);
        if (reader.get() < 0) {
            failWrite();
        }
        const auto size = static_cast<std::uint64_t>(old.st_size);
        // A folder that the user may not write sends the copy to the state
        // folder; one without room fails the save, as the other road does.
        bool refused = folder < 0;
        if ((folder >= 0 && createIn(folder, reader.get(), old, size, refused)) ||
            (refused && createIn(openStateFolder().get(), reader.get(), old, size, refused))) {
            return;
        }
        failWrite();
    }
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;
    ~Backup() {
        if (!kept_ && !named_.empty()) {
            ::unlinkat(folder_.get(), named_.c_str(), 0);
        }
    }
    // Whether the file's blocks are the copy's too, so that overwriting them
    // needs new room on any file system.
    [[nodiscard]] bool sharesBlocks() const { return shared_; }
    // Puts the old content back into the file; false where that fails. The
    // file is emptied first: what it holds is no one's content any more, and
    // its blocks are the room that a file system copying on write needs.
    bool restore(int file, std::uint64_t size) const {
        try {
            const bool copied = retryInterrupted([&] { return ::ftruncate(file, 0); }) == 0 &&
                                ((shared_ && ::ioctl(file, FICLONE, copy_.get()) == 0) ||
                                 copyContent(copy_.get(), file, size));
            return copied &&
                   retryInterrupted([&] { return ::ftruncate(file, static_cast<off_t>(size)); }) == 0 &&
                   flushed(file);
        } catch (const std::bad_alloc &) {
            return false;
        }
    }
    void keep() { kept_ = true; }

private:
    // The file open for reading; a file the user may only write has no copy.
    static FileDescriptor openForReading(int file, const std::string &path, const struct stat &old) {
        const std::string self = "/proc/self/fd/" + std::to_string(file);
        FileDescriptor reader(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (reader.get() < 0 && errno == ENOENT) {
            reader = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
            struct stat status {};
            if (reader.get() >= 0 && (::fstat(reader.get(), &status) != 0 || !sameFile(status, old))) {
                return FileDescriptor();
            }
        }
        return reader;
    }

    // polarplot's own folder for what it keeps, for files in folders the user
    // may not write.
    static FileDescriptor openStateFolder() {
        const char *state = std::getenv("XDG_STATE_HOME");
        const char *home = std::getenv("HOME");
        std::string path;
        if (state != nullptr && state[0] == '/') {
            path = state;
        } else if (home != nullptr && home[0] == '/') {
            path = std::string(home) + "/.local/state";
        } else {
            return FileDescriptor();
        }
        path += "/polarplot";
        for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            ::mkdir(path.substr(0, slash).c_str(), 0700);
            if (slash == std::string::npos) {
                break;
            }
        }
        return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    // `refused`: the folder takes no new file from this user.
    bool createIn(int folder, int reader, const struct stat &old, std::uint64_t size, bool &refused) {
        refused = false;
        if (folder < 0) {
            return false;
        }
        const int duplicate = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) {
            return false;
        }
        folder_ = FileDescriptor(duplicate);
        bool named = false;
        copy_ = createUnnamed(folder, name_, O_RDWR, named);
        if (copy_.get() < 0) {
            refused = errno == EACCES || errno == EPERM || errno == EROFS;
            return false;
        }
        const std::string unfinished = named ? ownName(name_, kUnfinishedSuffix) : std::string();
        // The old file's owner may read it, where this user may say so.
        static_cast<void>(::fchown(copy_.get(), old.st_uid, old.st_gid));
        shared_ = ::ioctl(copy_.get(), FICLONE, reader) == 0;
        // Blocks taken at once, which also spares the file system finding
        // them page by page as the copy is written.
        const bool room =
            shared_ || size == 0 ||
            retryInterrupted([&] { return ::fallocate(copy_.get(), 0, 0, static_cast<off_t>(size)); }) == 0 ||
            errno == EOPNOTSUPP || errno == ENOSYS;
        if (room && (shared_ || copyContent(reader, copy_.get(), size)) && flushed(copy_.get()) &&
            giveName(folder, unfinished)) {
            static_cast<void>(::fsync(folder));
            return true;
        }
        if (named) {
            ::unlinkat(folder, unfinished.c_str(), 0);
        }
        copy_ = FileDescriptor();
        return false;
    }

    // The first free backup name; an older backup is the only copy of what a
    // killed save left, and stays.
    bool giveName(int folder, const std::string &unfinished) {
        for (int number = 1; number <= kBackupNames; ++number) {
            std::string candidate = backupName(name_, number);
            bool done = false;
            if (unfinished.empty()) {
                done = nameAnonymous(copy_.get(), folder, candidate);
            } else {
                done =
                    ::renameat2(folder, unfinished.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE) == 0;
                if (!done && errno == EINVAL) { // no such rename here: this save holds the lock
                    struct stat taken {};
                    if (::fstatat(folder, candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
                        errno = EEXIST;
                    } else if (errno == ENOENT) {
                        done = ::renameat(folder, unfinished.c_str(), folder, candidate.c_str()) == 0;
                    }
                }
            }
            if (done) {
                named_ = std::move(candidate);
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    std::string name_;
    FileDescriptor folder_;
    FileDescriptor copy_;
    std::string named_;
    bool shared_ = false;
    bool kept_ = false;
};

void rewriteInPlace(int fd, std::uint64_t oldSize, std::uint64_t size, const ContentWriter &write,
                    Backup &backup) {
    bool overwriting = false;
    try {
        auto reservation = Reservation::Unsupported;
        if (!backup.sharesBlocks() && !copiesOnWrite(fd)) {
            reservation = reserve(fd, oldSize, size);
        } else {
            requireFreeRoom(fd, size);
        }
        std::uint64_t fromStart = size;
        if (reservation == Reservation::Unsupported && size > oldSize) {
            // What lies beyond the old end first, flushed, so that a full disk
            // is met there.
            writeContent(fd, size, oldSize, size, write);
            sync(fd);
            fromStart = oldSize;
        }
        overwriting = true;
        writeContent(fd, size, 0, fromStart, write);
        if (retryInterrupted([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
            failWrite();
        }
        sync(fd);
    } catch (...) {
        if (!overwriting) {
            static_cast<void>(::ftruncate(fd, static_cast<off_t>(oldSize)));
        } else if (!backup.restore(fd, oldSize)) {
            backup.keep();
        }
        throw;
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

// A new file beside the old one; removed again unless it took the old one's
// place. Where the file system allows, it has no name until it is complete,
// so a save that is killed half way leaves nothing behind.
class TempFile {
public:
    TempFile(int folder, const std::string &name)
        : folder_(folder), unfinished_(ownName(name, kUnfinishedSuffix)),
          fd_(createUnnamed(folder, name, O_WRONLY, named_)) {}
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() {
        if (named_ && !renamed_) {
            ::unlinkat(folder_, unfinished_.c_str(), 0);
        }
    }
    [[nodiscard]] int get() const { return fd_.get(); }
    bool renameOver(const std::string &name) {
        if (!named_) {
            // An anonymous file gets a name only once it is complete; rename
            // cannot take it over the old one without.
            ::unlinkat(folder_, unfinished_.c_str(), 0);
            named_ = nameAnonymous(fd_.get(), folder_, unfinished_);
            if (!named_) {
                return false;
            }
        }
        renamed_ = ::renameat(folder_, unfinished_.c_str(), folder_, name.c_str()) == 0;
        return renamed_;
    }

private:
    int folder_;
    std::string unfinished_;
    bool named_ = false;
    FileDescriptor fd_;
    bool renamed_ = false;
};

// Writes the content into a new file and renames it over the old one; false,
// with nothing changed, where that would not keep the file what it is.
bool replaceByRename(int folder, const std::string &name, int old, const struct stat &status,
                     std::uint64_t size, const ContentWriter &write) {
    struct stat folderStatus {};
    if (status.st_nlink != 1 || folder < 0 || ::fstat(folder, &folderStatus) != 0 ||
        folderStatus.st_dev != status.st_dev) {
        return false; // a file mounted over another cannot be renamed over
    }
    TempFile temp(folder, name);
    if (temp.get() < 0 || !takeIdentity(old, status, temp.get())) {
        return false;
    }
    if (size > 0 &&
        retryInterrupted([&] { return ::fallocate(temp.get(), 0, 0, static_cast<off_t>(size)); }) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        failWrite();
    }
    writeContent(temp.get(), size, 0, size, write);
    // Writing by a user without the privilege drops the set-id bits.
    if ((status.st_mode & (S_ISUID | S_ISGID)) != 0 &&
        ::fchmod(temp.get(), status.st_mode & kModeBits) != 0) {
        failWrite();
    }
    sync(temp.get(), true);
    if (!temp.renameOver(name)) {
        failWrite();
    }
    ::fsync(folder);
    return true;
}

} // namespace

void replaceFileContent(const std::string &path, const ContentWriter &write) {
    const FileSizeSignalIgnored signalIgnored;
    CountingSink counter;
    write(counter);
    const std::uint64_t size = counter.count();

    bool created = false;
    struct stat status {};
    const FileDescriptor file = openForSave(path, created, status);
    const int fd = file.get();
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    try {
        if (!fitsFileSizeLimit(size)) {
            failWrite();
        }
        const auto location = realLocation(path, status);
        FileDescriptor folder;
        std::string name = path.substr(path.find_last_of('/') + 1);
        if (location) {
            folder = FileDescriptor(::open(location->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            name = location->name;
            // What a killed save left of its new content.
            ::unlinkat(folder.get(), ownName(name, kUnfinishedSuffix).c_str(), 0);
        }
        if (!replaceByRename(folder.get(), name, fd, status, size, write)) {
            Backup backup(fd, path, status, folder.get(), name);
            rewriteInPlace(fd, static_cast<std::uint64_t>(status.st_size), size, write, backup);
        }
    } catch (...) {
        if (created) {
            removeCreated(path, fd);
        }
        throw;
    }
}
