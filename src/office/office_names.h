#pragma once

namespace korvane::office {

// The head office's program: its name on the task bar and in its boxes' captions.
inline constexpr const char* OfficeAppName = "Korvane Ferrolin Head Office";
// Its single-instance guard, apart from the wizard's: both may run at once.
inline constexpr const char* OfficeGuardName = "KORVANE-OFFICE";

}  // namespace korvane::office
