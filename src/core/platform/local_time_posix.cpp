/*
 * Local time through localtime_r, which fills the caller's struct rather than shared storage.
 */
#include "core/platform/local_time.h"

namespace korvane {

bool ToLocalTime(std::time_t moment, std::tm& local) {
    return localtime_r(&moment, &local) != nullptr;
}

}  // namespace korvane
