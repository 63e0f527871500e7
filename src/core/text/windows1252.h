#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// The Unicode character of a Windows-1252 byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as on Windows, so
// they survive a round trip.
char16_t Windows1252ToUnicode(unsigned char byte);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t codePoint);
// Appends Windows-1252 text as UTF-8; runs of ASCII are copied as they are.
void AppendWindows1252AsUtf8(std::string& out, std::string_view text);

}  // namespace korvane
