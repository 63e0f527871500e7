#include "core/platform/input_file.h"

#include <windows.h>

#include <algorithm>

#include "core/platform/windows_api.h"

namespace korvane {
namespace {

HANDLE Handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// ReadFile takes a 32-bit count.
DWORD Chunk(std::size_t size) { return static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)); }

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    // Sharing everything keeps the file open to writers, renames and deletion, as on POSIX;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, to be refused by its type as on POSIX.
    const HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw IoErrorFromWindows(GetLastError());
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

InputFile::~InputFile() { CloseHandle(Handle(handle_)); }

bool InputFile::IsRegularFile() const {
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(Handle(handle_), &info) != 0 &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           GetFileType(Handle(handle_)) == FILE_TYPE_DISK;
}

std::uint64_t InputFile::Size() const {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(Handle(handle_), &size) == 0) throw IoErrorFromWindows(GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::int64_t InputFile::ModifiedTime() const {
    FILETIME written{};
    if (GetFileTime(Handle(handle_), nullptr, nullptr, &written) == 0)
        throw IoErrorFromWindows(GetLastError());
    return (static_cast<std::int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

std::size_t InputFile::Read(char* data, std::size_t size) {
    DWORD n = 0;
    if (ReadFile(Handle(handle_), data, Chunk(size), &n, nullptr) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
        // A folder cannot be read, as on POSIX (EISDIR): "File access denied".
        if (!IsRegularFile() && GetFileType(Handle(handle_)) == FILE_TYPE_DISK)
            throw IoError(5, IoErrorMessage(5));
        throw ReadFailure(IoErrorFromWindows(error));
    }
    return n;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
    // A positioned read moves the file pointer on Windows; it is put back afterwards.
    LARGE_INTEGER here{};
    const LARGE_INTEGER zero{};
    if (SetFilePointerEx(Handle(handle_), zero, &here, FILE_CURRENT) == 0)
        throw IoErrorFromWindows(GetLastError());
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const bool ok = ReadFile(Handle(handle_), data, Chunk(size), &n, &at) != 0;
    const DWORD error = GetLastError();
    SetFilePointerEx(Handle(handle_), here, nullptr, FILE_BEGIN);
    if (!ok) {
        if (error == ERROR_HANDLE_EOF) return 0;
        throw ReadFailure(IoErrorFromWindows(error));
    }
    return n;
}

}  // namespace korvane
