/*
 * Runs the inspect command: it refuses what is not an export file, inspects the file, and prints
 * the inspection as text or JSON. When the file is not whole, it adds the damage on standard error
 * and returns 6.
 */
#include "cli/inspect_command.h"

#include <iostream>

#include "cli/exit_codes.h"
#include "cli/input_path.h"
#include "cli/terminal_observer.h"
#include "core/exportfile/export_inspection.h"
#include "core/platform/text_file.h"

namespace korvane::cli {

int RunInspectCommand(const std::string& exportFile, bool json) {
    if (const std::optional<int> refused = RefuseWhatIsNotAnExport(exportFile, ExitUsage))
        return *refused;

    ExportInspection inspection;
    try {
        inspection = InspectExportFile(exportFile);
    } catch (const IoError& e) {
        PrintMessage("korvane-cli: cannot read " + exportFile + ": " + e.what() + "." +
                     CauseLine(e));
        return ExitCannotWrite;
    }

    if (json) {
        std::cout << InspectionJson(inspection, exportFile) << std::endl;
    } else {
        std::cout << InspectionText(inspection, exportFile) << std::flush;
    }
    // The inspection is printed even for a damaged file, so what could be read shows before the
    // damage message.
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
