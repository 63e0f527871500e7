#pragma once
#include <string>
#include <string_view>

namespace korvane {

// Whether the start of a file is plain XML text rather than an enciphered export: an export
// that was deciphered already, or another XML file. It is when, after an optional byte-order
// mark (UTF-8, or UTF-16 little-endian as Windows' editors write it) and white space, it opens
// markup ("<" and a letter, "?", "!" or "_") and holds no control character but tab, CR and LF.
// An enciphered export never passes: its first byte is the enciphered "<", which is no "<",
// and what follows looks like noise.
bool LooksLikePlainXml(std::string_view start);

// The same for the first bytes of the file at path (UTF-8); false when it cannot be read (the
// reading that follows then says why).
bool IsPlainXmlFile(const std::string& path);

// "<path> is a plain XML file, not an enciphered export; it may have been deciphered already."
std::string PlainXmlMessage(std::string_view path);

}  // namespace korvane
