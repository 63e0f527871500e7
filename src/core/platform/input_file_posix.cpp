/*
 * Reads a file through a POSIX descriptor. Metadata queries go through fstat on the open
 * descriptor, so they describe the file that was opened even when the path changes later. Read
 * continues from the current position, and ReadAt reads at an offset with pread.
 */
#include "core/platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/text_file.h"

namespace korvane {

InputFile::InputFile(const std::string& path)
    : handle_(open(path.c_str(), O_RDONLY | O_CLOEXEC)), path_(path) {
    if (handle_ < 0) throw IoErrorFromErrno(errno);
}

InputFile::~InputFile() { close(static_cast<int>(handle_)); }

bool InputFile::IsRegularFile() const {
    struct stat info {};
    // A failed fstat counts as not a regular file.
    return fstat(static_cast<int>(handle_), &info) == 0 && S_ISREG(info.st_mode);
}

std::uint64_t InputFile::Size() const {
    struct stat info {};
    if (fstat(static_cast<int>(handle_), &info) != 0) throw IoErrorFromErrno(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t InputFile::ModifiedTime() const {
    struct stat info {};
    if (fstat(static_cast<int>(handle_), &info) != 0) throw IoErrorFromErrno(errno);
    // The time in nanoseconds: 2 seconds and 5 nanoseconds give 2000000005.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::size_t InputFile::Read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = read(static_cast<int>(handle_), data, size);
        // Zero means the end of the file; a read interrupted by a signal is retried, and any other
        // failure gets its cause line.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw ReadFailure(IoErrorFromErrno(errno));
    }
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
    for (;;) {
        // pread leaves the descriptor's position where it was, so ReadAt calls do not disturb a
        // sequence of Read calls.
        const ssize_t n = pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw ReadFailure(IoErrorFromErrno(errno));
    }
}

}  // namespace korvane
