/*
 * Takes a non-waiting exclusive lock on a lock file through a Windows handle. The lock lives as
 * long as the handle.
 */
#include "core/platform/file_lock.h"

#include <windows.h>

#include "core/platform/text_file.h"
#include "core/platform/windows_api.h"

namespace korvane {

ExclusiveFileLock::ExclusiveFileLock(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr))) {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file == INVALID_HANDLE_VALUE) throw IoErrorFromWindows(GetLastError());
    OVERLAPPED at{};
    // Locks one byte at offset zero, and fails at once instead of waiting when that byte is
    // already locked.
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        held_ = true;
    } else if (GetLastError() != ERROR_LOCK_VIOLATION) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        throw IoErrorFromWindows(error);
    }
}

ExclusiveFileLock::~ExclusiveFileLock() {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);  // releases the lock
}

}  // namespace korvane
