// What both platforms' file writers share: the errors of the table and the text file.
#include "core/platform/text_file.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace korvane {

IoError::IoError(int code, std::string message)
    : std::runtime_error(std::move(message)), code_(code) {}

std::string IoErrorMessage(int code) {
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

IoError IoErrorFromErrno(int err) {
    int code = err;
    switch (err) {
    // The file is always created, so a missing entry is a folder of the path.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: code = 3; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: code = 5; break;
    case EMFILE:
    case ENFILE: code = 4; break;
    case ENOSPC:
#ifdef EDQUOT  // no disk quotas in the C library of Windows
    case EDQUOT:
#endif
        code = 101;
        break;
    default:
        // An unmapped error number that is also a code of the table (EIO is 5) would read as
        // that code's meaning; such numbers are moved out of the way.
        if (err == 3 || err == 4 || err == 5 || err == 100 || err == 101 || err == 106)
            code = 1000 + err;
        break;
    }
    return IoError(code, IoErrorMessage(code));
}

std::string TemporaryNamePrefix(std::string_view targetName) {
    constexpr std::string_view marker = ".korvane-tmp-";
    constexpr std::size_t nameMax = 255;
    std::string prefix = ".";
    prefix.append(targetName.substr(0, nameMax - 1 - marker.size() - TemporaryRandomLength));
    prefix.append(marker);
    return prefix;
}

void AtomicFileWriter::FlushBuffer() {
    if (buffer_.empty()) return;
    WriteAll(buffer_);
    buffer_.clear();
}

void AtomicFileWriter::Write(std::string_view bytes) {
    RequireOpen("write");
    if (direct_ && !bytes.empty()) {
        if (Writable(bytes)) {
            WriteAll(bytes);
            written_ += bytes.size();
            return;
        }
        EndDirectWrites();
    }
    if (buffer_.size() + bytes.size() <= kBufferSize) {
        buffer_.append(bytes);
    } else {
        FlushBuffer();
        // Large pieces go straight to the file; small ones gather into one system call.
        if (bytes.size() >= kBufferSize)
            WriteAll(bytes);
        else
            buffer_.append(bytes);
    }
    written_ += bytes.size();
}

void AtomicFileWriter::Flush() {
    RequireOpen("flush");
    FlushBuffer();
}

void AtomicFileWriter::RequireOpen(const char* step) const {
    if (fd_ < 0 || failed_)
        throw std::logic_error(std::string("AtomicFileWriter: ") + step +
                               " after a failure, commit or discard");
}

void WriteTextFile(std::string_view text, const std::string& fileName) {
    AtomicFileWriter writer(fileName);
    writer.Write(text);
    writer.Write("\r\n");
    writer.Commit();
}

}  // namespace korvane
