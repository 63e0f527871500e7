#include "core/platform/paths.h"

#include <windows.h>

#include "core/platform/text_file.h"
#include "core/platform/windows_api.h"

namespace korvane {

std::string FullPath(const std::string& path) {
    if (path.empty()) return path;
    const std::wstring wide = Utf8ToWide(path);
    // GetFullPathNameW knows drive letters, "C:x" (relative to that drive's folder), UNC names
    // and both separators, and answers with backslashes.
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (size == 0 || size >= full.size()) return path;
    full.resize(size);
    return WideToUtf8(full);
}

std::string PathInFolder(std::string_view dir, std::string_view name) {
    std::string path(dir);
    // The separator the folder already uses ("C:/Users/u" as Qt writes it), else a backslash.
    // "C:" names the current folder of drive C, so nothing follows it.
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') {
        const auto last = path.find_last_of("\\/");
        path.push_back(last != std::string::npos && path[last] == '/' ? '/' : '\\');
    }
    path.append(name);
    return path;
}

std::string EnvironmentText(const char* name) {
    // The environment block is UTF-16; the C library's copy is in the ANSI code page.
    const std::wstring wideName = Utf8ToWide(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (n == 0 || n >= size) return {};
    value.resize(n);
    return WideToUtf8(value);
}

std::string UserFolder() { return EnvironmentText("USERPROFILE"); }

std::string UserDataFolder() { return EnvironmentText("LOCALAPPDATA"); }

std::string ProgramDataFolder() {
    const std::string data = UserDataFolder();
    return data.empty() ? std::string() : PathInFolder(data, "Korvane");
}

PathKind KindOfPath(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing
                                                                              : PathKind::Other;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::Folder;
    // Devices and pipes are not files on disk; a reparse point other than a link may be neither.
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::Other : PathKind::RegularFile;
}

void MakeFolders(const std::string& path) {
    if (path.empty()) throw IoError(3, IoErrorMessage(3));
    // Each folder from the first below the drive or share; those that exist are left alone.
    for (std::size_t at = path.find_first_of("\\/", 3);; at = path.find_first_of("\\/", at + 1)) {
        // A folder above may refuse (a share's root, a drive); only the last one counts.
        const std::wstring folder = Utf8ToWide(path.substr(0, at));
        if (!CreateDirectoryW(folder.c_str(), nullptr) && at == std::string::npos &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            throw IoErrorFromWindows(GetLastError());
        if (at == std::string::npos) break;
    }
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw IoError(3, IoErrorMessage(3));
}

}  // namespace korvane
