#include "cli/console.h"

#include <unistd.h>

namespace korvane::cli {

void SetUpConsole() {}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace korvane::cli
