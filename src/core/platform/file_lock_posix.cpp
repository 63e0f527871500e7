#include "core/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/text_file.h"

namespace korvane {

ExclusiveFileLock::ExclusiveFileLock(const std::string& path)
    : handle_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600)) {
    if (handle_ < 0) throw IoErrorFromErrno(errno);
    // flock locks belong to the open file, so a second open in this process is refused too.
    int rc = 0;
    do {
        rc = flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        held_ = true;
    } else if (errno != EWOULDBLOCK) {
        const int err = errno;
        close(static_cast<int>(handle_));
        throw IoErrorFromErrno(err);
    }
}

ExclusiveFileLock::~ExclusiveFileLock() { close(static_cast<int>(handle_)); }

}  // namespace korvane
