/*
 * Converts one code point to a single CP1252 byte through one process-wide iconv descriptor from
 * UTF-32LE, opened on the first call, which throws if it cannot be opened.
 */
#include "system_cp1252.h"

#include <iconv.h>

#include <stdexcept>

namespace korvane::test_support {

std::optional<char> SystemCp1252(char32_t cp) {
    static const iconv_t cd = [] {
        const iconv_t opened = iconv_open("CP1252", "UTF-32LE");
        if (opened == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv CP1252");
        return opened;
    }();
    char in[4] = {char(cp & 0xFF), char((cp >> 8) & 0xFF), char((cp >> 16) & 0xFF), 0};
    char outByte = 0;
    char* inp = in;
    char* outp = &outByte;
    std::size_t inLeft = 4, outLeft = 1;
    // Resets the descriptor's shift state so earlier calls cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    return outByte;
}

}  // namespace korvane::test_support
