#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// An existing regular file opened to add records at its end, each made durable before the call
// returns: the cost of one small write and one data sync, not of rewriting the file. A record cut
// short by a crash can only be the last one.
class AppendOnlyFile {
public:
    // Throws IoError when the file cannot be opened for writing or is not a regular file (checked
    // before anything could wait on a FIFO or device).
    explicit AppendOnlyFile(const std::string& path);
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Writes the bytes at the end and syncs the file's data. Throws IoError.
    void AppendAndSync(std::string_view bytes);

private:
    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

}  // namespace korvane
