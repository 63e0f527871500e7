#include "core/platform/paths.h"

#include <windows.h>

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

std::string UserFolder() {
    // The environment block is UTF-16; the C library's copy is in the ANSI code page.
    const DWORD size = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", value.data(), size);
    if (n == 0 || n >= size) return {};
    value.resize(n);
    return WideToUtf8(value);
}

}  // namespace korvane
