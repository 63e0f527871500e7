/*
 * Turns command-line paths into filesystem paths and checks, before anything opens them, that an
 * input path names a regular file, and for exports that it is not plain XML; SameFile compares two
 * paths by the file they reach.
 */
#include "cli/input_path.h"

#include <system_error>

#include "cli/exit_codes.h"
#include "cli/terminal_observer.h"
#include "core/exportfile/plain_xml.h"

namespace korvane::cli {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
    // Built from a char8_t string, so the bytes are read as UTF-8 and not in the narrow locale or
    // code page.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::optional<int> RefuseWhatIsNotAFile(const std::string& path,
                                        std::optional<int> missingExitCode) {
    std::error_code error;
    const fs::file_status status = fs::status(PathOf(path), error);
    // For a missing path, fs::status both returns not_found and sets error, so this test must come
    // before the error check.
    if (status.type() == fs::file_type::not_found) {
        if (missingExitCode) PrintMessage("korvane-cli: " + path + " does not exist.");
        return missingExitCode;
    }
    if (error) {
        PrintMessage("korvane-cli: cannot read " + path + ": " + error.message() + ".");
        return ExitCannotWrite;
    }
    if (status.type() != fs::file_type::regular) {
        PrintMessage("korvane-cli: " + path + " is not a file.");
        return ExitUsage;
    }
    return std::nullopt;
}

std::optional<int> RefuseWhatIsNotAnExport(const std::string& path,
                                           std::optional<int> missingExitCode) {
    if (const std::optional<int> refused = RefuseWhatIsNotAFile(path, missingExitCode))
        return refused;
    if (IsPlainXmlFile(path)) {
        PrintMessage("korvane-cli: " + PlainXmlMessage(path));
        return ExitUsage;
    }
    return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;  // a path that does not exist is no other file's
    return fs::equivalent(PathOf(a), PathOf(b), error);
}

}  // namespace korvane::cli
