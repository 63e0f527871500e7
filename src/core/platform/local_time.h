#pragma once
#include <ctime>

namespace korvane {

// The moment as the user's local time; false when the system cannot convert it.
bool ToLocalTime(std::time_t moment, std::tm& local);

}  // namespace korvane
