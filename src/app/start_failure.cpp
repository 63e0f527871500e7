#include "app/start_failure.h"

#include <algorithm>
#include <cstdio>

#include "app/dialogs.h"

namespace korvane {

int ReportStartFailure(const std::string& problem, Dialogs& dialogs) {
    std::string line = problem;
    std::replace(line.begin(), line.end(), '\r', ' ');  // "\r" breaks the line in a box only
    std::fprintf(stderr, "korvane: %s\n", line.c_str());
    dialogs.Error(problem);
    return 1;
}

}  // namespace korvane
