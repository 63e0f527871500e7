#pragma once
#include <optional>
#include <string>

namespace korvane {

// --help (-h) and --version: answered at once, before the single-instance guard and without a
// display, so they work beside a running copy and over a plain terminal. Returns the text to
// print, or nothing when the wizard is to start (its own --menu-start and Qt's options are left
// to it).
std::optional<std::string> ProgramInfo(int argc, const char* const* argv);

// Writes the text where the user who asked can read it: standard output; on Windows, where a
// program with windows starts without one, the console of the command prompt that started it.
void WriteProgramInfo(const std::string& text);

}  // namespace korvane
