// The single-instance guard on POSIX systems: flock on a lock file in a private folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/instance_guard.h"

namespace korvane {

namespace {

constexpr const char* Remedy = "\rRemove it or correct it, then start the program again.";

std::string Reason(int error) { return std::strerror(error); }

// A folder that only the user can write: a real folder (not a link to one), the user's own,
// with no write or search right for group or others. Anything else could hold a lock file
// that another user created or can hold, which would keep the user's copy from starting.
bool IsPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A folder named by the environment counts only with a full path: a relative one would be
// read against the working folder, and two copies started in two folders would not see each
// other's lock.
bool IsAbsolute(const char* dir) { return dir && dir[0] == '/'; }

// The runtime folder of the session, when it is set, exists and is the user's own.
bool UsableRuntimeFolder(const char* dir) {
    struct stat st {};
    return IsAbsolute(dir) && ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 && ::access(dir, W_OK | X_OK) == 0;
}

}  // namespace

InstanceGuard::Place InstanceGuard::DefaultPlace(const std::string& name) {
    const std::string lockName = name + ".lock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (UsableRuntimeFolder(runtime)) return {std::string(runtime) + "/" + lockName, {}};

    // Without a usable runtime folder: a folder of the user's own in the temporary folder,
    // which is shared by all users. It is created for the user alone; one found there must
    // already be so, as another user may have made it first.
    const char* tmp = std::getenv("TMPDIR");
    if (!IsAbsolute(tmp)) tmp = "/tmp";
    const std::string folder = std::string(tmp) + "/korvane-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {{}, "The folder " + folder + " for the single-instance lock cannot be created: " +
                        Reason(errno) + "."};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return {{}, "The folder " + folder + " for the single-instance lock cannot be used: " +
                        Reason(errno) + "."};
    if (!IsPrivateFolder(st))
        return {{},
                "The folder " + folder +
                    " for the single-instance lock is not a folder that only this user can "
                    "write (it must be a folder owned by this user with permissions 0700)." +
                    Remedy};
    return {folder + "/" + lockName, {}};
}

void InstanceGuard::Take(const std::string& lock) {
    // O_NOFOLLOW: a link put in place of the lock file must not make us lock (or create) a
    // file elsewhere.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        outcome_ = Outcome::Failed;
        problem_ = "The single-instance lock file " + lock + " cannot be opened: " +
                   Reason(errno) + "." + Remedy;
        return;
    }
    handle_ = fd;
    // Only a lock held on the user's own file means another copy: a file of another user
    // (or a pipe or device in its place) is refused, whoever holds it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        outcome_ = Outcome::Failed;
        problem_ = "The single-instance lock file " + lock +
                   " is not a file of this user." + Remedy;
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        outcome_ = Outcome::Held;
    } else if (errno == EWOULDBLOCK) {
        outcome_ = Outcome::OtherCopy;
    } else {
        outcome_ = Outcome::Failed;
        problem_ = "The single-instance lock file " + lock + " cannot be locked: " +
                   Reason(errno) + ".";
    }
}

void InstanceGuard::Release() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace korvane
