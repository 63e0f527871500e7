#pragma once
#include <string>
#include <vector>

namespace korvane::standin {

// The failures the stand-in can imitate (README.md, "Faults").
enum class Fault {
    None, NoCompany, NoAddon, Empty, Malformed, Http500, Reset, Slow, Stall, ImportError,
    PeriodIgnored, TodayOnly, Miscount
};

// Fault names as the command line spells them ("none", "no-company", ...).
bool ParseFault(const std::string& name, Fault& fault);
const char* FaultName(Fault fault);
std::vector<std::string> FaultNames();

}  // namespace korvane::standin
