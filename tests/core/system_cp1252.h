#pragma once
// Test support: the system's own Windows-1252 conversion (the C library's iconv on Linux,
// WideCharToMultiByte on Windows), a reference for our table.
#include <optional>

namespace korvane::test_support {

// The byte of the code point in Windows-1252; nullopt when the system has none for it.
std::optional<char> SystemCp1252(char32_t codePoint);

}  // namespace korvane::test_support
