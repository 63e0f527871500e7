#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace korvane::cli {

// A path given on the command line (UTF-8).
std::filesystem::path PathOf(const std::string& utf8);

// Looks at what an input path names before anything opens it: opening a FIFO would wait for a
// writer for ever. Refuses a folder, a FIFO or a device ("is not a file", exit 2) and a path
// that cannot be looked at (exit 1), after a message; returns their exit code. A missing path
// is refused with `missingExitCode` ("does not exist") when one is given, else left to the
// caller's open to report. nullopt: a regular file (or missing), to be opened.
std::optional<int> RefuseWhatIsNotAFile(const std::string& path,
                                        std::optional<int> missingExitCode);

// As RefuseWhatIsNotAFile, and refuses too a plain XML file (an export deciphered already),
// which deciphering would only turn into noise: exit 2 after a message that says what it is.
std::optional<int> RefuseWhatIsNotAnExport(const std::string& path,
                                           std::optional<int> missingExitCode);

// Whether both paths name the same existing file, through links or other spellings alike.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace korvane::cli
