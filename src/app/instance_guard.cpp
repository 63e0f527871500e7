#include "app/instance_guard.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/dialogs.h"

namespace korvane {

InstanceGuard::InstanceGuard() {
    const Place place = DefaultPlace();
    if (place.problem.empty()) {
        Take(place.lock);
    } else {
        problem_ = place.problem;
    }
}

InstanceGuard::InstanceGuard(const std::string& lock) { Take(lock); }

InstanceGuard::~InstanceGuard() { Release(); }

int ReportGuardFailure(const InstanceGuard& guard, Dialogs& dialogs) {
    std::string line = guard.Problem();
    std::replace(line.begin(), line.end(), '\r', ' ');  // "\r" breaks the line in a box only
    std::fprintf(stderr, "korvane: %s\n", line.c_str());
    dialogs.Error(guard.Problem());
    return 1;
}

}  // namespace korvane
