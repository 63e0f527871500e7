#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// An existing regular file opened to add records at its end: the cost of one small write and
// one data sync, not of rewriting the file. A record cut short by a crash can only be the last
// one. A record written is in the system's hands (it outlives the process, killed or not); the
// sync makes it outlive the system too, and may run on another thread while this one goes on.
class AppendOnlyFile {
public:
    // Throws IoError when the file cannot be opened for writing or is not a regular file
    // (checked before anything could wait on a FIFO or device).
    explicit AppendOnlyFile(const std::string& path);
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Writes the bytes at the end. Throws IoError.
    void Append(std::string_view bytes);
    // Syncs the file's data. Throws IoError. May run on another thread than Append, one at a
    // time.
    void Sync() const;

private:
    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

}  // namespace korvane
