#pragma once
// Shared by the Windows side of the platform files: names are UTF-8 inside the program and
// UTF-16 at the Windows API.
#include <string>
#include <string_view>

#include "core/platform/text_file.h"

namespace korvane {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// The IoError of a failed Windows call (GetLastError()), mapped onto the codes of the table as
// the POSIX errors are: a missing folder is "Invalid filename", refused access or a file held
// by another program is "File access denied", a full disk is "Disk full".
IoError IoErrorFromWindows(unsigned long error);

}  // namespace korvane
