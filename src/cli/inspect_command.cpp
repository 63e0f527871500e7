#include "cli/inspect_command.h"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/exit_codes.h"
#include "cli/terminal_observer.h"
#include "core/exportfile/export_inspection.h"
#include "core/platform/text_file.h"

namespace korvane::cli {
namespace {

namespace fs = std::filesystem;

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

int RunInspectCommand(const std::string& exportFile, bool json) {
    std::error_code error;
    const fs::file_status status = fs::status(PathOf(exportFile), error);
    if (status.type() == fs::file_type::not_found) {
        PrintMessage("korvane-cli: " + exportFile + " does not exist.");
        return ExitUsage;
    }
    if (error) {
        PrintMessage("korvane-cli: cannot read " + exportFile + ": " + error.message() + ".");
        return ExitCannotWrite;
    }
    if (status.type() != fs::file_type::regular) {
        PrintMessage("korvane-cli: " + exportFile + " is not a file.");
        return ExitUsage;
    }

    ExportInspection inspection;
    try {
        inspection = InspectExportFile(exportFile);
    } catch (const IoError& e) {
        PrintMessage("korvane-cli: cannot read " + exportFile + ": " + e.what() + ".");
        return ExitCannotWrite;
    }

    if (json) {
        std::cout << InspectionJson(inspection, exportFile) << std::endl;
    } else {
        std::cout << InspectionText(inspection, exportFile) << std::flush;
    }
    if (inspection.IsWhole()) return ExitDone;

    std::string message = "korvane-cli: " + exportFile + ": " + DamageMessage(inspection);
    if (inspection.state == ExportInspection::State::NotWellFormed) {
        message += "\nline " + std::to_string(inspection.line) + ", column " +
                   std::to_string(inspection.column) + ": " + inspection.parserReason;
    }
    PrintMessage(message);
    return ExitParseError;
}

}  // namespace korvane::cli
