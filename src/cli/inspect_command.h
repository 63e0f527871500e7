#pragma once
#include <string>

namespace korvane::cli {

// korvane-cli inspect: says what an export file holds and whether it is whole, without writing
// its plain text anywhere. Returns the process's exit code (exit_codes.h).
int RunInspectCommand(const std::string& exportFile, bool json);

}  // namespace korvane::cli
