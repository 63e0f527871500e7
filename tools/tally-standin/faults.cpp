/*
 * Maps fault names, as spelled on the command line, to Fault values and back, all through one
 * table.
 */
#include "faults.h"

#include <utility>

namespace korvane::standin {
namespace {

// ParseFault, FaultName and FaultNames all read this table, so a new fault needs only a row here.
// FaultNames lists the faults in this order.
constexpr std::pair<const char*, Fault> kNames[] = {
    {"none", Fault::None},
    {"no-company", Fault::NoCompany},
    {"no-addon", Fault::NoAddon},
    {"empty", Fault::Empty},
    {"malformed", Fault::Malformed},
    {"http-500", Fault::Http500},
    {"reset", Fault::Reset},
    {"slow", Fault::Slow},
    {"stall", Fault::Stall},
    {"import-error", Fault::ImportError},
    {"period-ignored", Fault::PeriodIgnored},
    {"today-only", Fault::TodayOnly},
    {"miscount", Fault::Miscount},
};

}  // namespace

bool ParseFault(const std::string& name, Fault& fault) {
    for (const auto& [n, f] : kNames) {
        if (name == n) {
            fault = f;
            return true;
        }
    }
    return false;
}

const char* FaultName(Fault fault) {
    for (const auto& [n, f] : kNames) {
        if (f == fault) return n;
    }
    // A value with no row in the table gets "?".
    return "?";
}

std::vector<std::string> FaultNames() {
    std::vector<std::string> names;
    for (const auto& [n, f] : kNames) names.emplace_back(n);
    return names;
}

}  // namespace korvane::standin
