// What both platforms' consoles share: the check of the report at the end of a command.
#include "cli/console.h"

#include <cstdio>
#include <iostream>

#include "cli/exit_codes.h"

namespace korvane::cli {

int FinishReport(int exitCode) {
    std::cout.flush();
    const bool outLost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    const bool errLost = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
    if ((!outLost && !errLost) || exitCode != ExitDone) return exitCode;
    if (!errLost) {
        std::fputs("korvane-cli: cannot write standard output: the report is incomplete.\n",
                   stderr);
        std::fflush(stderr);
    }
    return ExitCannotWrite;
}

}  // namespace korvane::cli
