#pragma once
#include <string>

namespace korvane::cli {

// korvane-cli inspect: says what an export file holds and whether it is whole, without writing
// its plain text anywhere. Returns the process's exit code (exit_codes.h).
int RunInspectCommand(const std::string& exportFile, bool json);

// Whether the path names a regular file that can be read: ExitDone, or after a message the exit
// code of a missing path or one that is not a file (ExitUsage) or cannot be looked at
// (ExitCannotWrite).
int CheckExportFilePath(const std::string& exportFile);

}  // namespace korvane::cli
