// The atomic file writer on POSIX systems: mkostemp beside the target, flock while it is
// written, fsync and rename over the target, then fsync of the folder.
#include "core/platform/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvane {

namespace {

constexpr int kMaxLinkHops = 40;

struct PathParts {
    std::string dir;
    std::string base;
};

PathParts SplitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string JoinPath(const std::string& dir, std::string_view name) {
    std::string joined = dir;
    if (joined.empty() || joined.back() != '/') joined.push_back('/');
    joined.append(name);
    return joined;
}

// Whether the kernel would follow this link for us: in a folder that everybody may write to
// and that keeps its entries to their owners (sticky, like /tmp), only a link of our own or
// of the folder's owner; anybody else could have planted it there to point at our files.
bool MayFollow(const std::string& linkPath, const struct stat& link) {
    struct stat folder {};
    if (stat(SplitPath(linkPath).dir.c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// Follows symbolic links the way an in-place write would: the file written is the one the
// link names, created when the link dangles. Returns the path of that file. A link that the
// kernel would not follow (MayFollow) makes the target unwritable.
std::string ResolveLinks(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (!MayFollow(path, st)) throw IoErrorFromErrno(EACCES);
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return path;
        link.resize(static_cast<std::size_t>(n));
        path = (!link.empty() && link.front() == '/') ? link : JoinPath(SplitPath(path).dir, link);
    }
    throw IoErrorFromErrno(ELOOP);
}

// A new file holds the company's books: readable and writable by its owner only.
constexpr unsigned kNewFileMode = 0600;

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int CloseKeepingErrno(int fd) {
    const int saved = errno;
    const int rc = close(fd);
    errno = saved;
    return rc;
}

}  // namespace

// EIO is moved out of the table's way (to 1000 + EIO); ENXIO is what a device that went away
// (a stick taken out) answers.
bool IsDiskFaultCode(int code) { return code == 1000 + EIO || code == ENXIO; }

bool UserMayWrite(const std::string& path) {
    // The effective user, as the open itself would be judged; an immutable file fails too.
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::size_t RemoveStaleTemporaries(const std::string& targetPath) noexcept {
    try {
        const PathParts parts = SplitPath(ResolveLinks(targetPath));
        if (parts.base.empty()) return 0;
        const std::string prefix = TemporaryNamePrefix(parts.base);

        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(parts.dir.c_str()), &closedir);
        if (!dir) return 0;
        const int dirFd = dirfd(dir.get());
        std::vector<std::string> candidates;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name.size() == prefix.size() + TemporaryRandomLength && name.starts_with(prefix))
                candidates.emplace_back(name);
        }

        std::size_t removed = 0;
        for (const auto& name : candidates) {
            const int fd =
                openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat opened {};
            struct stat named {};
            // A writer holds its lock on the temporary file for as long as it writes, so a
            // lock that is free means the writer is gone.
            if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                SameFile(opened, named) && unlinkat(dirFd, name.c_str(), 0) == 0) {
                ++removed;
            }
            close(fd);
        }
        return removed;
    } catch (...) {
        return 0;
    }
}

void AtomicFileWriter::Open() {
    if (target_.empty()) throw IoError(3, IoErrorMessage(3));
    target_ = ResolveLinks(target_);

    struct stat st {};
    if (lstat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw IoErrorFromErrno(EISDIR);
        // Renaming over a device or a pipe would replace the node itself.
        if (!S_ISREG(st.st_mode)) throw IoErrorFromErrno(EACCES);
        // The rename needs only the folder to be writable; a file that the user may not
        // write is refused all the same, as an in-place write would be.
        if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            throw IoErrorFromErrno(errno);
        finalMode_ = st.st_mode & 07777;
        ownerUid_ = st.st_uid;
        ownerGid_ = st.st_gid;
    } else if (errno == ENOENT) {
        finalMode_ = kNewFileMode;
    } else {
        throw IoErrorFromErrno(errno);
    }

    const PathParts parts = SplitPath(target_);
    if (parts.base.empty()) throw IoError(3, IoErrorMessage(3));

    RemoveStaleTemporaries(target_);

    const std::string pattern = JoinPath(parts.dir, TemporaryNamePrefix(parts.base) +
                                                         std::string(TemporaryRandomLength, 'X'));
    for (int attempt = 0;; ++attempt) {
        std::string path = pattern;
        // mkostemp creates the file with O_EXCL and mode 0600.
        const int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) throw IoErrorFromErrno(errno);
        // A cleaner of another process may have taken the new file for a stale one between
        // its creation and the lock; then it is gone from the folder and we start again.
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat opened {};
        struct stat named {};
        if (fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
            SameFile(opened, named)) {
            fd_ = fd;
            tempPath_ = std::move(path);
            break;
        }
        close(fd);
        if (attempt == 10) throw IoErrorFromErrno(EEXIST);
    }
    buffer_.reserve(kBufferSize);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_) Discard();
}

void AtomicFileWriter::Fail(int err) {
    failed_ = true;
    throw WithCause(IoErrorFromErrno(err));
}

int AtomicFileWriter::SyncData() const noexcept {
    if (fd_ < 0) return EBADF;
    // EINVAL: the file system cannot sync this file; there is nothing more to do for it.
    if (fdatasync(fd_) != 0 && errno != EINVAL) return errno;
    return 0;
}

bool AtomicFileWriter::UseDirectWrites() noexcept {
    if (fd_ < 0) return false;
    if (!direct_) {
        // Only on the local disk file systems known to do it well: on a network share every
        // direct write would be a round trip of its own.
        struct statfs fs {};
        if (fstatfs(fd_, &fs) != 0) return false;
        switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // Btrfs
            break;
        default: return false;
        }
        const int flags = fcntl(fd_, F_GETFL);
        direct_ = flags >= 0 && fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0;
    }
    return direct_;
}

void AtomicFileWriter::EndDirectWrites() noexcept {
    if (!direct_) return;
    direct_ = false;
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_DIRECT);
}

bool AtomicFileWriter::Writable(std::string_view bytes) const {
    return buffer_.empty() && written_ % DirectAlignment == 0 &&
           reinterpret_cast<std::uintptr_t>(bytes.data()) % DirectAlignment == 0 &&
           bytes.size() % DirectAlignment == 0;
}

void AtomicFileWriter::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // Bounded so that one call never exceeds what write() transfers at once.
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
        const ssize_t n = write(fd_, bytes.data(), chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The file system wants other alignment than ours: ordinary writes from here on.
            if (errno == EINVAL && direct_) {
                EndDirectWrites();
                continue;
            }
            Fail(errno);
        }
        if (n == 0) Fail(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AtomicFileWriter::StartWriteback() noexcept {
    if (fd_ < 0) return;
    const std::uint64_t inFile = written_ - buffer_.size();
    if (inFile <= writebackStarted_) return;
    // A file system without this call simply leaves everything to the final sync.
    if (sync_file_range(fd_, static_cast<off64_t>(writebackStarted_),
                        static_cast<off64_t>(inFile - writebackStarted_),
                        SYNC_FILE_RANGE_WRITE) == 0) {
        writebackStarted_ = inFile;
    }
}

void AtomicFileWriter::Commit() {
    RequireOpen("commit");
    FlushBuffer();
    // EINVAL: the file system cannot sync this file; there is nothing more to do for it.
    if (fsync(fd_) != 0 && errno != EINVAL) Fail(errno);

    // The replacement keeps the owner and mode of the file it replaces; a new file gets the
    // mode of any newly created file. Both are best effort: some file systems refuse them.
    if (ownerUid_ >= 0 && (static_cast<std::int64_t>(geteuid()) != ownerUid_ ||
                           static_cast<std::int64_t>(getegid()) != ownerGid_)) {
        [[maybe_unused]] const int rc = fchown(fd_, static_cast<uid_t>(ownerUid_),
                                               static_cast<gid_t>(ownerGid_));
    }
    [[maybe_unused]] const int rcMode = fchmod(fd_, static_cast<mode_t>(finalMode_));

    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0 && errno != EINTR) Fail(errno);
    if (rename(tempPath_.c_str(), target_.c_str()) != 0) Fail(errno);
    committed_ = true;
    buffer_ = std::string();

    // Makes the rename itself durable; the new content is complete under the target's name
    // already, so a folder that cannot be synced is no failure of the write.
    const int dirFd = open(SplitPath(target_).dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

void AtomicFileWriter::Discard() noexcept {
    if (fd_ >= 0) CloseKeepingErrno(std::exchange(fd_, -1));
    if (!committed_ && !tempPath_.empty()) {
        const int saved = errno;
        unlink(tempPath_.c_str());
        errno = saved;
    }
    if (!committed_) tempPath_.clear();
    buffer_ = std::string();
}

}  // namespace korvane
