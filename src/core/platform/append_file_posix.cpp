/*
 * Appends records to an existing regular file through a POSIX descriptor opened with O_APPEND, so
 * every write lands at the file's current end. Sync pushes the written data to the disk with
 * fdatasync.
 */
#include "core/platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/text_file.h"

namespace korvane {

AppendOnlyFile::AppendOnlyFile(const std::string& path)
    // O_NONBLOCK: a FIFO put in the file's place must not make the open wait for a reader.
    : handle_(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK)) {
    if (handle_ < 0) throw IoErrorFromErrno(errno);
    struct stat info {};
    // A FIFO, device or folder opened in the file's place is closed and refused with the same
    // IoError.
    if (fstat(static_cast<int>(handle_), &info) != 0 || !S_ISREG(info.st_mode)) {
        close(static_cast<int>(handle_));
        throw IoError(5, IoErrorMessage(5));
    }
}

AppendOnlyFile::~AppendOnlyFile() { close(static_cast<int>(handle_)); }

void AppendOnlyFile::Append(std::string_view bytes) {
    const int fd = static_cast<int>(handle_);
    // write may take fewer bytes than asked, so the loop advances by what was written until
    // nothing is left; an interrupted write is retried.
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IoErrorFromErrno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AppendOnlyFile::Sync() const {
    int rc = 0;
    do {
        rc = fdatasync(static_cast<int>(handle_));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw IoErrorFromErrno(errno);
}

}  // namespace korvane
