// Preloaded into korvane-cli by the disk fault tests: fsync and fdatasync fail with the error
// number that KORVANE_FAILING_SYNC gives, as a disk that breaks (or a share that fills up)
// under a sync makes them fail. Without it they succeed without syncing.
#include <cerrno>
#include <cstdlib>

namespace {

int Sync() {
    const char* given = std::getenv("KORVANE_FAILING_SYNC");
    const int error = given != nullptr ? std::atoi(given) : 0;
    if (error == 0) return 0;
    errno = error;
    return -1;
}

}  // namespace

extern "C" int fsync(int) { return Sync(); }
extern "C" int fdatasync(int) { return Sync(); }
