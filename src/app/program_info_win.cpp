// A program with windows gets no console of its own: when standard output leads nowhere (the
// program was started from a command prompt, not into a file or a pipe), the text goes to the
// console of the prompt that started it. The prompt does not wait for such a program, so the
// text may appear after its next prompt line.
#include <windows.h>

#include "app/program_info.h"

namespace korvane {

void WriteProgramInfo(const std::string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    bool attached = false;
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        attached = true;
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    }
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (attached) CloseHandle(out);
}

}  // namespace korvane
