#pragma once
#include <cstdint>

namespace korvane {

// Outcome of one exchange with Tally.
inline constexpr std::int32_t TALLY_OK = 0;             // answered, without the no-company line error
inline constexpr std::int32_t TALLY_NO_COMPANY = -1;    // answered with the no-company line error
inline constexpr std::int32_t TALLY_UNREACHABLE = 10061; // the exchange failed, whatever the cause

// What the user is told when an exchange ends so: the export's fatal stops, and the import's.
inline constexpr const char* NoCompanyMessage = "Error:- Company not Open in Tally.\r";
inline constexpr const char* UnreachableMessage = "Tally is not Running";

}  // namespace korvane
