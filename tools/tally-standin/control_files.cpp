/*
 * Points standard error at an appended log file and publishes the listening port through
 * AtomicFileWriter. Both report every failure as std::runtime_error, converting the writer's
 * IoError into one.
 */
#include "control_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/platform/text_file.h"

namespace korvane::standin {

void SendLogTo(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    // Standard error is unbuffered: each message reaches the file in one write.
    const bool moved = dup2(fd, STDERR_FILENO) >= 0;
    // errno is saved here because close could overwrite it before the message is built.
    const int err = errno;
    close(fd);
    if (!moved) throw std::runtime_error("cannot log to " + path + ": " + std::strerror(err));
}

void WritePortFile(const std::string& path, int port) {
    try {
        AtomicFileWriter file(path);
        file.Write(std::to_string(port) + "\n");
        file.Commit();
    } catch (const IoError& e) {
        throw std::runtime_error("cannot write the port to " + path + ": " + e.what());
    }
}

}  // namespace korvane::standin
