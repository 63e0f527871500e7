#pragma once
#include <cstdint>
#include <string>

namespace korvane {

// An exclusive lock held through a small lock file while the object lives, released by the system
// when the process ends in any way (a crash or SIGKILL included), so it never stays behind. POSIX:
// flock on the file; Windows: LockFileEx on it. The file itself is left in place (removing it would
// race with the next taker).
class ExclusiveFileLock {
public:
    // Creates the lock file when missing (owner-only) and takes the lock without waiting. Throws
    // IoError when the file cannot be made or opened.
    explicit ExclusiveFileLock(const std::string& path);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // False when another holder (in this process or another) has it.
    bool Held() const { return held_; }

private:
    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
    bool held_ = false;
};

}  // namespace korvane
