#pragma once
#include <string>

namespace korvane {

class Dialogs;

// A failure that keeps the wizard from starting (the single-instance lock, the menu start's
// folder): the problem goes to the error output, for a terminal or the session's log, and into
// an error box, which a start from the desktop menu shows. Returns the exit code, 1.
int ReportStartFailure(const std::string& problem, Dialogs& dialogs);

}  // namespace korvane
