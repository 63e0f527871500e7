// Preloaded into korvane-cli by the disk fault tests, to make a disk fail as a broken one (or a
// share that fills up only when the data is written out) does:
// - KORVANE_FAILING_SYNC: fsync and fdatasync fail with this error number (without it they
//   succeed without syncing);
// - KORVANE_FAILING_READ: reads of a file whose path ends so fail with EIO.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Sync() {
    const char* given = std::getenv("KORVANE_FAILING_SYNC");
    const int error = given != nullptr ? std::atoi(given) : 0;
    if (error == 0) return 0;
    errno = error;
    return -1;
}

bool ReadFails(int fd) {
    const char* suffix = std::getenv("KORVANE_FAILING_READ");
    if (suffix == nullptr || *suffix == '\0') return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    const std::size_t length = std::strlen(suffix);
    if (n < 0 || static_cast<std::size_t>(n) < length) return false;
    return std::memcmp(path + n - length, suffix, length) == 0;
}

// The C library's own read function `name`, unless reads of fd are to fail.
template <typename... Args>
ssize_t Read(const char* name, int fd, Args... args) {
    if (ReadFails(fd)) {
        errno = EIO;
        return -1;
    }
    using Function = ssize_t (*)(int, Args...);
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name))(fd, args...);
}

}  // namespace

extern "C" {

int fsync(int) { return Sync(); }
int fdatasync(int) { return Sync(); }

ssize_t read(int fd, void* data, size_t size) { return Read("read", fd, data, size); }
ssize_t pread(int fd, void* data, size_t size, off_t at) {
    return Read("pread", fd, data, size, at);
}
ssize_t pread64(int fd, void* data, size_t size, off64_t at) {
    return Read("pread64", fd, data, size, at);
}

}  // extern "C"
