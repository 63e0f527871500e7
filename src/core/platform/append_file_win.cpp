/*
 * Appends records to an existing file through a Windows handle opened with FILE_APPEND_DATA, so
 * each write goes to the file's end. Sync flushes the file's buffers to the disk.
 */
#include "core/platform/append_file.h"

#include <windows.h>

#include "core/platform/text_file.h"
#include "core/platform/windows_api.h"

namespace korvane {

AppendOnlyFile::AppendOnlyFile(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW(Utf8ToWide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file == INVALID_HANDLE_VALUE) throw IoErrorFromWindows(GetLastError());
    // Only disk files are accepted; a pipe, console or other device handle is closed and refused.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
        throw IoError(5, IoErrorMessage(5));
    }
}

AppendOnlyFile::~AppendOnlyFile() {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void AppendOnlyFile::Append(std::string_view bytes) {
    const HANDLE file = reinterpret_cast<HANDLE>(handle_);
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so a larger buffer goes in pieces of at most 2^30 bytes,
        // and the loop moves on by the bytes actually written.
        const DWORD chunk =
            bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            throw IoErrorFromWindows(GetLastError());
        bytes.remove_prefix(written);
    }
}

void AppendOnlyFile::Sync() const {
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)))
        throw IoErrorFromWindows(GetLastError());
}

}  // namespace korvane
