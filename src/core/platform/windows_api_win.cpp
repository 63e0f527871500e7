/*
 * Converts names between the program's UTF-8 and the UTF-16 of the Windows API, and turns a
 * GetLastError() number into the program's IoError so that Windows failures read like the POSIX
 * ones.
 */
#include "core/platform/windows_api.h"

#include <windows.h>

namespace korvane {

std::wstring Utf8ToWide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // The first call only measures the output in UTF-16 units; the second fills a string of
    // exactly that size. If the measuring call fails, n is 0 and the result is empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // Same two-pass scheme as Utf8ToWide: measure in bytes, then convert into a string of that
    // length.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

IoError IoErrorFromWindows(unsigned long error) {
    int code = 0;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE: code = 3; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE: code = 5; break;
    case ERROR_TOO_MANY_OPEN_FILES: code = 4; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: code = 101; break;
    case ERROR_HANDLE_EOF: code = 100; break;
    default:
        // Windows error numbers that are also codes of the table would read as that code's
        // meaning; they are moved out of the way.
        code = static_cast<int>(error);
        // Example: Windows error 100 becomes code 1100, while an unlisted error such as 87 stays
        // 87.
        if (code == 3 || code == 4 || code == 5 || code == 100 || code == 101 || code == 106)
            code += 1000;
        break;
    }
    return IoError(code, IoErrorMessage(code));
}

}  // namespace korvane
