// The files a save makes of its own beside the user's: the whole copy of the
// old content while a file is rewritten in place, the new file that replaces
// one, and the names they go by.

#include "surface/io/file_replace_parts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace file_replace {

namespace {

constexpr std::string_view kBackupSuffix = "~polarplot-backup";
// Backups left by saves that were killed are kept; a new one takes the next
// free number.
constexpr int kBackupNames = 100;
constexpr std::size_t kMaxName = 255;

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

// The file open for reading; a file the user may only write has no copy.
FileDescriptor openForReading(int file, const std::string &path, const struct stat &old) {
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
FileDescriptor openStateFolder() {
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

} // namespace

std::string ownName(const std::string &name, std::string_view suffix) {
    std::size_t keep = std::min(name.size(), kMaxName - suffix.size());
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0U) == 0x80U) {
        --keep;
    }
    return name.substr(0, keep) + std::string(suffix);
}

Backup::Backup(int file, const std::string &path, const struct stat &old, int folder, const std::string &name)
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

Backup::~Backup() {
    if (!kept_ && !named_.empty()) {
        ::unlinkat(folder_.get(), named_.c_str(), 0);
    }
}

// The file is emptied first: what it holds is no one's content any more, and
// its blocks are the room that a file system copying on write needs.
bool Backup::restore(int file, std::uint64_t size) const {
    try {
        const bool copied =
            retryInterrupted([&] { return ::ftruncate(file, 0); }) == 0 &&
            ((shared_ && ::ioctl(file, FICLONE, copy_.get()) == 0) || copyContent(copy_.get(), file, size));
        return copied && retryInterrupted([&] { return ::ftruncate(file, static_cast<off_t>(size)); }) == 0 &&
               flushed(file);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

bool Backup::createIn(int folder, int reader, const struct stat &old, std::uint64_t size, bool &refused) {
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
    [[maybe_unused]] const int owned = ::fchown(copy_.get(), old.st_uid, old.st_gid);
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

bool Backup::giveName(int folder, const std::string &unfinished) {
    for (int number = 1; number <= kBackupNames; ++number) {
        std::string candidate = backupName(name_, number);
        bool done = false;
        if (unfinished.empty()) {
            done = nameAnonymous(copy_.get(), folder, candidate);
        } else {
            done = ::renameat2(folder, unfinished.c_str(), folder, candidate.c_str(), RENAME_NOREPLACE) == 0;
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

TempFile::TempFile(int folder, const std::string &name)
    : folder_(folder), unfinished_(ownName(name, kUnfinishedSuffix)),
      fd_(createUnnamed(folder, name, O_WRONLY, named_)) {}

TempFile::~TempFile() {
    if (named_ && !renamed_) {
        ::unlinkat(folder_, unfinished_.c_str(), 0);
    }
}

bool TempFile::renameOver(const std::string &name) {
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

} // namespace file_replace
