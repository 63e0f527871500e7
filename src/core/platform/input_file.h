#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/platform/text_file.h"

namespace korvane {

// A file opened for reading, closed when the object goes. It never stands in the way of
// writers: on Windows the file may be written, renamed or deleted while it is open. A folder
// opens too (IsRegularFile says which), so that both platforms refuse it the same way.
class InputFile {
public:
    explicit InputFile(const std::string& path);  // throws IoError
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsRegularFile() const;
    std::uint64_t Size() const;  // 64-bit: files past 4 GiB; throws IoError
    // The time of the last write to the file, in the system's own units (compared, not shown):
    // a write in place changes it. Throws IoError.
    std::int64_t ModifiedTime() const;
    // Reads up to size bytes from the current position; 0 at the end. Throws IoError.
    std::size_t Read(char* data, std::size_t size);
    // Reads up to size bytes at the offset without moving the current position. Throws IoError.
    std::size_t ReadAt(std::uint64_t offset, char* data, std::size_t size);

private:
    // The error of a failed read, with a line about the disk when the disk reported a fault.
    IoError ReadFailure(IoError error) const;

    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
    std::string path_;
};

// Whether the IoError code of opening a file means that the file (or its folder) does not
// exist: "Invalid filename", as for a missing folder of a file to be written.
inline bool IsMissingFileError(int ioErrorCode) { return ioErrorCode == 3; }

}  // namespace korvane
