// What both platforms' file writers share: the errors of the table and the text file.
#include "core/platform/text_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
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

namespace {

namespace fs = std::filesystem;

fs::path PathOfUtf8(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return "'" + std::string(text.begin(), text.end()) + "'";
}

// Code 3: the path cannot name a new file.
std::string InvalidNameCause(const fs::path& target) {
    constexpr std::size_t longestName = 255;
    for (const fs::path& part : target) {
        if (part.native().size() > longestName)
            return "A name in the path is longer than " + std::to_string(longestName) +
                   " characters: choose a shorter one.";
    }
    if (!target.has_filename())
        return Shown(target) + " ends in a folder separator: add the name of a file.";
    // The nearest folder on the way up that is there.
    std::error_code error;
    for (fs::path up = target.parent_path(); !up.empty(); up = up.parent_path()) {
        const fs::file_status status = fs::status(up, error);
        if (status.type() != fs::file_type::not_found) {
            if (error) return {};
            if (status.type() != fs::file_type::directory)
                return Shown(up) +
                       " is a file, not a folder: choose a file in a folder that exists.";
            if (up == target.parent_path()) return {};  // the folder is there: no cause seen
            break;
        }
        if (up == up.parent_path()) break;  // the root of a drive that is not there
    }
    return "The folder " + Shown(target.parent_path()) +
           " does not exist: create it, or choose a file in a folder that exists.";
}

std::string FolderNotWritable(const fs::path& target) {
    return "The folder " + Shown(target.parent_path()) +
           " is not writable for this user: choose a folder of your own, such as your home "
           "folder, or ask for permission to write in it.";
}

// Code 5: the target or its folder refuses this user.
std::string AccessDeniedCause(const fs::path& target, const std::string& targetPath) {
    std::error_code error;
    const fs::file_status link = fs::symlink_status(target, error);
    const fs::file_status status = fs::status(target, error);
    switch (status.type()) {
    case fs::file_type::directory:
        return Shown(target) + " is a folder: give the name of a file to write (inside it or "
                               "elsewhere).";
    case fs::file_type::regular:
        if (!UserMayWrite(targetPath))
            return Shown(target) + " is read-only for this user: choose another name, or make "
                                   "the file writable.";
        break;
    case fs::file_type::not_found:
    case fs::file_type::none:  // its folder cannot be looked into
        break;
    default:
        return Shown(target) +
               " is not an ordinary file (a device, a pipe or a socket): choose another name.";
    }
    if (link.type() == fs::file_type::symlink)
        return Shown(target) + " is a link, whose file this user may not write, or that "
                               "another user left in a folder shared by all: choose another "
                               "name.";
    return FolderNotWritable(target);
}

// The path (UTF-8) as a cause line names it: in full where that can be made.
fs::path ShownPath(const std::string& utf8) {
    std::error_code error;
    fs::path full = fs::absolute(PathOfUtf8(utf8), error);
    return error ? PathOfUtf8(utf8) : full;
}

// A fault that the disk holding `file` reported while the file was read or written.
std::string DiskFaultCause(const fs::path& file, const char* doing) {
    return "The disk that holds " + Shown(file.parent_path()) + " reported a fault while it was " +
           doing + ": the disk, or its connection (a network folder, a stick taken out), may "
           "be failing.";
}

}  // namespace

std::string WriteFailureCause(int code, const std::string& targetPath) {
    if (targetPath.empty()) return code == 3 ? "No file name was given." : std::string();
    const fs::path target = ShownPath(targetPath);
    switch (code) {
    case 3: return InvalidNameCause(target);
    case 5: return AccessDeniedCause(target, targetPath);
    case 101:
        return "The disk that holds " + Shown(target.parent_path()) +
               " is full: make room on it, or choose a folder on another disk.";
    default:
        if (IsDiskFaultCode(code))
            return DiskFaultCause(target, "written") +
                   " Check it, or choose a folder on another disk.";
        return {};
    }
}

std::string ReadFailureCause(int code, const std::string& path) {
    if (!IsDiskFaultCode(code)) return {};
    return DiskFaultCause(ShownPath(path), "read") +
           " Check it, or copy the file to another disk and try again.";
}

std::string CauseLine(const IoError& e) {
    return e.cause().empty() ? std::string() : "\n" + e.cause();
}

AtomicFileWriter::AtomicFileWriter(std::string targetPath) : target_(std::move(targetPath)) {
    const std::string given = target_;  // Open follows links in target_
    try {
        Open();
    } catch (IoError& e) {
        e.SetCause(WriteFailureCause(e.code(), given));
        throw;
    }
}

IoError AtomicFileWriter::WithCause(IoError error) const {
    error.SetCause(WriteFailureCause(error.code(), target_));
    return error;
}

IoError AtomicFileWriter::SyncFailure(int err) const { return WithCause(IoErrorFromErrno(err)); }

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
