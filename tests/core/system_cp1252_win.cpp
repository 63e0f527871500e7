#include "system_cp1252.h"

#include <windows.h>

namespace korvane::test_support {

std::optional<char> SystemCp1252(char32_t cp) {
    wchar_t units[2];
    int count = 1;
    if (cp < 0x10000) {
        units[0] = static_cast<wchar_t>(cp);
    } else {
        units[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        count = 2;
    }
    char out[4];
    BOOL usedDefault = FALSE;
    // No best fit: "A" for an "Ā" would hide a character that the code page does not have.
    const int n = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, units, count, out, sizeof out,
                                      nullptr, &usedDefault);
    if (n != 1 || usedDefault) return std::nullopt;
    return out[0];
}

}  // namespace korvane::test_support
