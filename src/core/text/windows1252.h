#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

// The Unicode character of a Windows-1252 byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as on Windows, so
// they survive a round trip.
char16_t Windows1252ToUnicode(unsigned char byte);

// Appends the UTF-8 form of a character.
void AppendUtf8(char32_t character, std::string& out);
// Appends Windows-1252 text as UTF-8, each byte as its character (references stay as they
// are); runs of ASCII are copied as they are.
void AppendWindows1252AsUtf8(std::string& out, std::string_view text);

// Text that the parser read from widened Windows-1252 (UTF-8 in which every character below
// U+0100 is one byte of the text, and characters beyond came from character references) back
// in the text's own form: the characters below U+0100 as their bytes, the others as decimal
// references. Appends as long as `out` stays within `limit` bytes; a reference goes whole or not
// at all.
void AppendAsWindows1252(std::string_view parsedUtf8, std::string& out, std::size_t limit);

// Windows-1252 text as UTF-8 for people to read: every byte as its character, and every
// character reference above U+00FF that XML allows (decimal "&#8377;" or hexadecimal
// "&#x20B9;"), the form in which the answer keeps what the code page lacks, as the character it
// stands for. Other references stay as they are.
std::string Windows1252ToUtf8(std::string_view text);

// The same on one line: runs of blanks, line breaks and other characters up to code 32 become
// one space, and none stays at either end.
std::string OneLineUtf8(std::string_view windows1252Text);

}  // namespace korvane
